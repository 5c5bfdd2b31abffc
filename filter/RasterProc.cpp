#include "RasterProc.h"

#include "Command/CmdHandler.h"
#include "Image/ximage.h"
#include "Log/ILogManager.h"
#include "Log/LogFileHandler.h"
#include "Printer/Printer470RW.h"
#include "Printer/Printer6900.h"
#include "Printer/PrinterG470C.h"
#include "Printer/PrinterV580.h"
#include "Render/Render470.h"
#include "Render/Render470RW.h"
#include "Render/Render580.h"
#include "Render/Render6900.h"
#include "common.h"
#include "models.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {
#ifndef KV_FUZZ_BUILD
const char* const kLogFileName = "cp.log";
const char* const kLogFolder = "/tmp/kvcd_log/";
const char* const kLoggerName = "cp";

void StartLog()
{
    mode_t previous = umask(022);

    // Every run starts the shared log from empty, under the logger's own
    // rules for a folder in /tmp: no link followed, no foreign folder used.
    // The logging facility says nothing of a folder it will not use: the
    // job tells the scheduler, once.
    struct stat st;
    if (lstat(kLogFolder, &st) == 0 && !LogFolderIsOwnDirectory(kLogFolder))
        fprintf(stderr, "WARNING: %s is not a folder of this account; the job is not logged.\n",
                kLogFolder);
    EmptyLogFile(kLogFolder, kLogFileName);

    ILogManager* log = ILogManager::getInstance();
    log->setLoggerPath(0, kLogFolder);
    log->setLoggerName(0, kLoggerName);
    log->start();

    umask(previous);
}

void StopLog()
{
    ILogManager::getInstance()->stop();
}
#else
// A build made for fuzzing runs many jobs in one process: the fuzzer keeps
// one logging facility running for all of them, in a folder of its own, as
// starting and stopping it takes 100 ms.
void StartLog() {}
void StopLog() {}
#endif

// No card side needs more dots than this on either axis, at any resolution
// the printers know.
constexpr unsigned kMaxPageDots = 8192;

// The header's enumerated fields hold whatever word the stream carried: they
// are read as those words, as a value outside its enumeration is undefined.
template <class E>
unsigned Word(const E& field)
{
    static_assert(sizeof(E) == sizeof(unsigned), "a 32-bit header field");
    unsigned v;
    memcpy(&v, &field, sizeof v);
    return v;
}
}  // namespace

std::atomic<int>* RasterProc::s_Cancel = nullptr;
RasterProc* RasterProc::s_instance = nullptr;

RasterProc* RasterProc::CreateInstance(int argc, char** argv, std::atomic<int>* cancelFlag)
{
    if (s_instance != nullptr) return s_instance;
    s_Cancel = cancelFlag;
    StatusHandler::s_Cancel = cancelFlag;
    s_instance = new (std::nothrow) RasterProc(argc, argv);
    return s_instance;
}

RasterProc::RasterProc(int argc, char** argv)
    : m_nFd(0), m_pRaster(nullptr), m_pageHeader(), m_pPPD(nullptr), m_nPage(0), m_jobInfo(),
      m_statusHandler(), m_pPrinter(nullptr), m_argc(argc), m_argv(argv), m_failure()
{
    StartLog();
}

RasterProc::~RasterProc()
{
    // A printer object still held: the lone front of a duplex job, or one
    // left by a failure or a cancel.
    delete m_pPrinter;
    m_pPrinter = nullptr;
    s_instance = nullptr;
    StopLog();
}

void RasterProc::Fail(const char* format, ...)
{
    // A job stopped by SIGTERM has no failure of its own to report.
    if (m_failure[0] != '\0' || IsCanceled()) return;
    va_list args;
    va_start(args, format);
    vsnprintf(m_failure, sizeof m_failure, format, args);
    va_end(args);
    if (m_failure[0] == '\0') snprintf(m_failure, sizeof m_failure, "The job failed.");
    fprintf(stderr, "ERROR: %s\n", m_failure);
}

void RasterProc::FailOutOfMemory()
{
    KV_LOG(LOG_ERROR, "Out of memory.");
    Fail("Out of memory.");
}

bool RasterProc::Process()
{
    bool ok = StartDoc();
    bool lastEnd = false;

    for (;;) {
        if (IsCanceled()) break;
        if (m_pRaster == nullptr || cupsRasterReadHeader2(m_pRaster, &m_pageHeader) == 0) break;
        if (!ok) break;

        if (!StartPage()) {
            Fail("Page %d could not be started.", m_nPage);
            EndDoc();
            KV_LOG(LOG_DEBUG, "EndDoc out and finish job");
            return false;
        }

        // A page that fails while no cancel came is a failure of the job;
        // one that stops for SIGTERM is not.
        ok = PageProc();
        if (!ok) {
            Fail("Page %d could not be printed.", m_nPage);
            Cancel();
        }
        lastEnd = EndPage();
        if (!lastEnd) {
            Fail("Page %d could not be finished.", m_nPage);
            Cancel();
        }
        KV_LOG(LOG_DEBUG,
               "******************************Finished page %d ******************************",
               m_nPage);
    }

    ok = ok && lastEnd;
    EndDoc();
    KV_LOG(LOG_DEBUG, "EndDoc out and finish job");
    return ok;
}

bool RasterProc::StartDoc()
{
    KV_LOG(LOG_DEBUG, "StartDoc method in.");
    setbuf(stderr, nullptr);

    if (!CheckArgc()) return false;
    if (!OpenPageStream()) return false;
    if (!GetPPD()) return false;
    InitializeSetting(m_argv[5]);
    m_jobInfo.Initialize(m_pPPD, m_argv[1]);
    return true;
}

bool RasterProc::CheckArgc()
{
    if (m_argc == 6 || m_argc == 7) return true;
    KV_LOG(LOG_ERROR, "rastertokvcrd job-id user title copies options [file]");
    Fail("Usage: rastertokvcrd job-id user title copies options [file]");
    return false;
}

bool RasterProc::OpenPageStream()
{
    if (m_argc == 7) {
        m_nFd = open(m_argv[6], O_RDONLY | O_CLOEXEC);
        if (m_nFd < 0) {
            KV_LOG(LOG_ERROR, "ERROR: Unable to open raster file");
            Fail("Unable to open raster file");
            PauseOneSecond();
            return false;
        }
    } else {
        m_nFd = 0;
    }

    m_pRaster = cupsRasterOpen(m_nFd, CUPS_RASTER_READ);
    if (m_pRaster == nullptr) {
        KV_LOG(LOG_DEBUG, "cupsRasterOpen failed.");
        Fail("Unable to read the raster stream");
        return false;
    }
    return true;
}

bool RasterProc::GetPPD()
{
    m_pPPD = ppdOpenFile(getenv("PPD"));
    if (m_pPPD == nullptr) {
        int line = 0;
        ppd_status_t status = ppdLastError(&line);
        KV_LOG(LOG_ERROR, "The PPD file could not be opened.");
        KV_LOG(LOG_DEBUG, "%s on line %d.", ppdErrorString(status), line);
        Fail("The PPD file could not be opened");
        return false;
    }
    return true;
}

void RasterProc::InitializeSetting(char* options)
{
    KV_LOG(LOG_DEBUG, "InitializeSetting method in.");
    ppdMarkDefaults(m_pPPD);

    cups_option_t* parsed = nullptr;
    int count = cupsParseOptions(options, 0, &parsed);
    if (count > 0) {
        cupsMarkOptions(m_pPPD, count, parsed);
        cupsFreeOptions(count, parsed);
    }
}

bool RasterProc::StartPage()
{
    KV_LOG(LOG_DEBUG, "StartPage method in.");
    ++m_nPage;
    if (IsCanceled()) return false;

    m_jobInfo.SetPage(m_nPage);
    m_jobInfo.SetHeader(&m_pageHeader);
    LogPageHeader();

    // Card start.
    if (m_nPage == 1 && m_jobInfo.Bidirection() && !m_statusHandler.Check()) {
        Fail("The printer did not report its status.");
        return false;
    }
    if (m_pPrinter == nullptr) {
        m_pPrinter = CreatePrinter();
        if (m_pPrinter == nullptr) {
            Fail("The printer model %d is not supported.", m_jobInfo.Printer());
            return false;
        }
    }
    m_pPrinter->SetJobInfo(m_jobInfo);
    return true;
}

void RasterProc::LogPageHeader()
{
    const cups_page_header2_t& h = m_pageHeader;
    KV_LOG(LOG_DEBUG,
           "******************************Start Page %d ******************************", m_nPage);
    KV_LOG(LOG_DEBUG, "Duplex = %d", static_cast<int>(Word(h.Duplex)));
    KV_LOG(LOG_DEBUG, "HWResolution = [ %d %d ]", static_cast<int>(h.HWResolution[0]),
           static_cast<int>(h.HWResolution[1]));
    KV_LOG(LOG_DEBUG, "ImagingBoundingBox = [ %d %d %d %d ]",
           static_cast<int>(h.ImagingBoundingBox[0]), static_cast<int>(h.ImagingBoundingBox[1]),
           static_cast<int>(h.ImagingBoundingBox[2]), static_cast<int>(h.ImagingBoundingBox[3]));
    KV_LOG(LOG_DEBUG, "Margins = [ %d %d ]", static_cast<int>(h.Margins[0]),
           static_cast<int>(h.Margins[1]));
    KV_LOG(LOG_DEBUG, "ManualFeed = %d", static_cast<int>(Word(h.ManualFeed)));
    KV_LOG(LOG_DEBUG, "MediaPosition = %d", static_cast<int>(h.MediaPosition));
    KV_LOG(LOG_DEBUG, "NumCopies = %d", static_cast<int>(h.NumCopies));
    KV_LOG(LOG_DEBUG, "Orientation = %d", static_cast<int>(Word(h.Orientation)));
    KV_LOG(LOG_DEBUG, "PageSize = [ %d %d ]", static_cast<int>(h.PageSize[0]),
           static_cast<int>(h.PageSize[1]));
    KV_LOG(LOG_DEBUG, "cupsWidth = %d", static_cast<int>(h.cupsWidth));
    KV_LOG(LOG_DEBUG, "cupsHeight = %d", static_cast<int>(h.cupsHeight));
    KV_LOG(LOG_DEBUG, "cupsMediaType = %d", static_cast<int>(h.cupsMediaType));
    KV_LOG(LOG_DEBUG, "cupsBitsPerColor = %d", static_cast<int>(h.cupsBitsPerColor));
    KV_LOG(LOG_DEBUG, "cupsBitsPerPixel = %d", static_cast<int>(h.cupsBitsPerPixel));
    KV_LOG(LOG_DEBUG, "cupsBytesPerLine = %d", static_cast<int>(h.cupsBytesPerLine));
    KV_LOG(LOG_DEBUG, "cupsColorOrder = %d", static_cast<int>(Word(h.cupsColorOrder)));
    KV_LOG(LOG_DEBUG, "cupsColorSpace = %d", static_cast<int>(Word(h.cupsColorSpace)));
    KV_LOG(LOG_DEBUG, "cupsCompression = %d", static_cast<int>(h.cupsCompression));
}

bool RasterProc::PageProc()
{
    KV_LOG(LOG_DEBUG, "PageProc method in.");

    xImage* page = CreatePageImage();
    if (page == nullptr) return false;

    Render* render = CreateRender();
    if (render == nullptr) {
        delete page;
        Fail("The printer model %d is not supported.", m_jobInfo.Printer());
        return false;
    }
    render->RenderPage(page);
    delete render;
    KV_LOG(LOG_DEBUG, "Delete render instance.");

    if (!m_pPrinter->SetRibbon(page)) {
        delete page;
        Fail("The ribbon of this job is not supported by the printer.");
        return false;
    }
    // From here the page belongs to its ribbon object.
    if (IsCanceled()) return false;

    if (!m_pPrinter->Print()) return false;
    ReportDroppedDuplexPair();
    return true;
}

void RasterProc::ReportDroppedDuplexPair()
{
    if (m_jobInfo.Printer() != MODEL_G470RW || !m_jobInfo.IsDuplex() || !m_jobInfo.IsEvenPage())
        return;
    // Every pair left out is named; the user is told once.
    KV_LOG(LOG_ERROR, "G470RW prints one side only: the two-sided pages %d and %d were not printed.",
           m_nPage - 1, m_nPage);
    Fail("The G470RW prints one side of a card only; two-sided pages were not printed.");
}

bool RasterProc::PageHeaderIsUsable()
{
    const cups_page_header2_t& h = m_pageHeader;
    const unsigned bpp = h.cupsBitsPerPixel;
    const unsigned space = Word(h.cupsColorSpace);
    const unsigned order = Word(h.cupsColorOrder);
    const bool rgb = space == CUPS_CSPACE_RGB || space == CUPS_CSPACE_SRGB ||
                     space == CUPS_CSPACE_ADOBERGB;
    const bool grey = space == CUPS_CSPACE_W || space == CUPS_CSPACE_SW;

    if (h.cupsBitsPerColor != 8 || (bpp != 8 && bpp != 24)) {
        KV_LOG(LOG_ERROR, "Page %d: %u bits per colour and %u bits per pixel are not supported.",
               m_nPage, h.cupsBitsPerColor, bpp);
        Fail("Page %d has %u bits per pixel; only 8-bit grey or 24-bit RGB pages can be printed.",
             m_nPage, bpp);
        return false;
    }
    if (order != CUPS_ORDER_CHUNKED || (bpp == 24 && !rgb) || (bpp == 8 && !grey)) {
        KV_LOG(LOG_ERROR, "Page %d: colour space %u in colour order %u is not supported.", m_nPage,
               space, order);
        Fail("Page %d is neither RGB nor grey; only 8-bit grey or 24-bit RGB pages can be printed.",
             m_nPage);
        return false;
    }
    if (h.cupsWidth == 0 || h.cupsHeight == 0 || h.cupsWidth > kMaxPageDots ||
        h.cupsHeight > kMaxPageDots) {
        KV_LOG(LOG_ERROR, "Page %d: a page of %u x %u dots is not supported.", m_nPage, h.cupsWidth,
               h.cupsHeight);
        Fail("Page %d has a size of %u x %u dots, which no card has.", m_nPage, h.cupsWidth,
             h.cupsHeight);
        return false;
    }
    // The page is centred on the card at its own resolution: one that makes
    // the card larger than any side needs would take gigabytes.
    if (m_jobInfo.StdInputWidth() > static_cast<int>(kMaxPageDots) ||
        m_jobInfo.StdInputHeight() > static_cast<int>(kMaxPageDots)) {
        KV_LOG(LOG_ERROR, "Page %d: a resolution of %u x %u dpi is not supported.", m_nPage,
               h.HWResolution[0], h.HWResolution[1]);
        Fail("Page %d has a resolution of %u x %u dpi, which no printer has.", m_nPage,
             h.HWResolution[0], h.HWResolution[1]);
        return false;
    }
    // Both factors are bounded above, so neither product overflows.
    const unsigned long long rowBytes = (static_cast<unsigned long long>(h.cupsWidth) * bpp + 7) / 8;
    if (h.cupsBytesPerLine < rowBytes || h.cupsBytesPerLine > kMaxPageDots * 3ULL) {
        KV_LOG(LOG_ERROR, "Page %d: %u bytes per line do not fit %u pixels of %u bits.", m_nPage,
               h.cupsBytesPerLine, h.cupsWidth, bpp);
        Fail("Page %d has a damaged raster header.", m_nPage);
        return false;
    }
    return true;
}

xImage* RasterProc::CreatePageImage()
{
    if (!PageHeaderIsUsable()) return nullptr;

    xImage* image = nullptr;
    switch (ReadPageImage(m_pRaster, m_pageHeader, &image)) {
    case PageRead::Done:
        return image;
    case PageRead::NoBuffer:
        KV_LOG(LOG_ERROR, "No memory for the %u bytes of page %d.",
               m_pageHeader.cupsBytesPerLine * m_pageHeader.cupsHeight, m_nPage);
        break;
    case PageRead::Unreadable:
        KV_LOG(LOG_ERROR, "cupsRasterReadPixels error.");
        Fail("The raster data of page %d is incomplete.", m_nPage);
        return nullptr;
    }
    Fail("Out of memory for page %d.", m_nPage);
    return nullptr;
}

RasterProc::PageRead RasterProc::ReadPageImage(cups_raster_t* raster,
                                               const cups_page_header2_t& header, xImage** page)
{
    *page = nullptr;
    const unsigned pitch = header.cupsBytesPerLine;
    const unsigned height = header.cupsHeight;
    // The rows go straight into the image's own memory, raster line r into
    // memory row r, as the raw-row constructor would place them.
    std::unique_ptr<xImage> image(new (std::nothrow) xImage());
    if (!image || !image->Create(header.cupsWidth, height, header.cupsBitsPerPixel))
        return PageRead::NoBuffer;
    const size_t rowBytes = (static_cast<size_t>(header.cupsWidth) * header.cupsBitsPerPixel + 7) / 8;
    BYTE* bits = image->GetBits();
    if (pitch == image->GetPitch() && pitch == rowBytes) {
        if (cupsRasterReadPixels(raster, bits, pitch * height) == 0) return PageRead::Unreadable;
    } else {
        // Padded rows, the raster's or the image's: one at a time, through a
        // buffer, so that the image's padding stays zero.
        std::unique_ptr<unsigned char[]> line(new (std::nothrow) unsigned char[pitch]());
        if (!line) return PageRead::NoBuffer;
        for (unsigned r = 0; r < height; ++r) {
            if (cupsRasterReadPixels(raster, line.get(), pitch) == 0) return PageRead::Unreadable;
            memcpy(image->GetScanLine(static_cast<int>(r)), line.get(), rowBytes);
        }
    }
    *page = image.release();
    return PageRead::Done;
}

CardPrinter* RasterProc::CreatePrinter()
{
    switch (m_jobInfo.Printer()) {
    case MODEL_G470C:
        KV_LOG(LOG_DEBUG, "Create printer :G470C");
        return new PrinterG470C(m_jobInfo);
    case MODEL_G470RW:
        KV_LOG(LOG_DEBUG, "Create printer :G470RW");
        return new Printer470RW(m_jobInfo);
    case MODEL_V580:
        KV_LOG(LOG_DEBUG, "Create printer :V580");
        return new PrinterV580(m_jobInfo);
    case MODEL_DA6900:
        KV_LOG(LOG_DEBUG, "Create printer :DA6900");
        return new Printer6900(m_jobInfo);
    default:
        KV_LOG(LOG_ERROR, "Create printer failed");
        return nullptr;
    }
}

Render* RasterProc::CreateRender()
{
    switch (m_jobInfo.Printer()) {
    case MODEL_G470C:
        KV_LOG(LOG_DEBUG, "Create render :G470C");
        return new Render470(m_jobInfo);
    case MODEL_G470RW:
        KV_LOG(LOG_DEBUG, "Create render :G470RW");
        return new Render470RW(m_jobInfo);
    case MODEL_V580:
        KV_LOG(LOG_DEBUG, "Create render :V580");
        return new Render580(m_jobInfo);
    case MODEL_DA6900:
        KV_LOG(LOG_DEBUG, "Create render :DA6900");
        return new Render6900(m_jobInfo);
    default:
        KV_LOG(LOG_ERROR, "Create render failed");
        return nullptr;
    }
}

bool RasterProc::EndPage()
{
    KV_LOG(LOG_DEBUG, "EndPage method in.");

    // Card end, on failed and cancelled pages too.
    const bool cardEnd = m_jobInfo.IsCardEndPage();
    if (cardEnd && m_pPrinter != nullptr) {
        delete m_pPrinter;
        m_pPrinter = nullptr;
        KV_LOG(LOG_DEBUG, "EndPage Delete printer instance.");
    }
    if (m_jobInfo.Bidirection()) {
        if (IsCanceled()) return false;
        if (cardEnd && !m_statusHandler.Check()) {
            Fail("The printer did not report its status after page %d.", m_nPage);
            return false;
        }
    }

    if (IsCanceled()) return false;
    if (!PauseOneSecond()) {
        Fail("The printer data could not be written.");
        return false;
    }
    return true;
}

void RasterProc::EndDoc()
{
    KV_LOG(LOG_DEBUG, "EndDoc method in.");

    // The front held by a duplex job that ended on an odd page is printed
    // alone. The job goes on to its end either way, but a front that did
    // not go out, or a printer that gives no status after it, is reported
    // as at the end of any other card.
    if (m_pPrinter != nullptr && !IsCanceled()) {
        KV_LOG(LOG_DEBUG, "Only one page but selected duplex, print last page");
        if (!m_pPrinter->PrintSimplex())
            Fail("Page %d could not be printed.", m_nPage);
        if (m_jobInfo.Bidirection() && !m_statusHandler.Check())
            Fail("The printer did not report its status after page %d.", m_nPage);
    }
    // The end of the last card may still wait in the output buffer.
    if (!flushData()) Fail("The printer data could not be written.");

    if (m_pPPD != nullptr) {
        ppdClose(m_pPPD);
        m_pPPD = nullptr;
    }
    if (m_pRaster != nullptr) {
        cupsRasterClose(m_pRaster);
        m_pRaster = nullptr;
    }
    if (m_nFd > 0) {
        close(m_nFd);
        m_nFd = 0;
    }
    if (m_nPage == 0) {
        KV_LOG(LOG_ERROR, "No pages were found.");
        Fail("No pages were found.");
    }
}
