#include "RasterProc.h"

#include "Log/ILogManager.h"
#include "Log/LogFileHandler.h"
#include "Status/StatusHandler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {
const char* const kLogFileName = "cp.log";
const char* const kLogFolder = "/tmp/kvcd_log/";
const char* const kLoggerName = "cp";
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
      m_argc(argc), m_argv(argv)
{
    mode_t previous = umask(022);

    // Every run starts the shared log from empty, under the logger's own
    // rules for a folder in /tmp: no link followed, no foreign folder used.
    EmptyLogFile(kLogFolder, kLogFileName);

    ILogManager* log = ILogManager::getInstance();
    log->setLoggerPath(0, kLogFolder);
    log->setLoggerName(0, kLoggerName);
    log->start();

    umask(previous);
}

RasterProc::~RasterProc()
{
    // Card end of a printer object still held: the page pipeline.
    s_instance = nullptr;
    ILogManager::getInstance()->stop();
}

void RasterProc::Fail(const char* format, ...)
{
    if (!m_failure.empty()) return;
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    m_failure = text;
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
            if (!IsCanceled()) Fail("Page %d could not be started.", m_nPage);
            EndDoc();
            KV_LOG(LOG_DEBUG, "EndDoc out and finish job");
            return false;
        }

        // A page that fails while no cancel came is a failure of the job;
        // one that stops for SIGTERM is not.
        ok = PageProc();
        if (!ok) {
            if (!IsCanceled()) Fail("Page %d could not be printed.", m_nPage);
            Cancel();
        }
        lastEnd = EndPage();
        if (!lastEnd) {
            if (!IsCanceled()) Fail("Page %d could not be finished.", m_nPage);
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
            sleep(1);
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

    // Card start (page pipeline): readiness wait on page 1 and the printer
    // object of the card go here.

    return true;
}

void RasterProc::LogPageHeader()
{
    const cups_page_header2_t& h = m_pageHeader;
    KV_LOG(LOG_DEBUG,
           "******************************Start Page %d ******************************", m_nPage);
    KV_LOG(LOG_DEBUG, "Duplex = %d", static_cast<int>(h.Duplex));
    KV_LOG(LOG_DEBUG, "HWResolution = [ %d %d ]", static_cast<int>(h.HWResolution[0]),
           static_cast<int>(h.HWResolution[1]));
    KV_LOG(LOG_DEBUG, "ImagingBoundingBox = [ %d %d %d %d ]",
           static_cast<int>(h.ImagingBoundingBox[0]), static_cast<int>(h.ImagingBoundingBox[1]),
           static_cast<int>(h.ImagingBoundingBox[2]), static_cast<int>(h.ImagingBoundingBox[3]));
    KV_LOG(LOG_DEBUG, "Margins = [ %d %d ]", static_cast<int>(h.Margins[0]),
           static_cast<int>(h.Margins[1]));
    KV_LOG(LOG_DEBUG, "ManualFeed = %d", static_cast<int>(h.ManualFeed));
    KV_LOG(LOG_DEBUG, "MediaPosition = %d", static_cast<int>(h.MediaPosition));
    KV_LOG(LOG_DEBUG, "NumCopies = %d", static_cast<int>(h.NumCopies));
    KV_LOG(LOG_DEBUG, "Orientation = %d", static_cast<int>(h.Orientation));
    KV_LOG(LOG_DEBUG, "PageSize = [ %d %d ]", static_cast<int>(h.PageSize[0]),
           static_cast<int>(h.PageSize[1]));
    KV_LOG(LOG_DEBUG, "cupsWidth = %d", static_cast<int>(h.cupsWidth));
    KV_LOG(LOG_DEBUG, "cupsHeight = %d", static_cast<int>(h.cupsHeight));
    KV_LOG(LOG_DEBUG, "cupsMediaType = %d", static_cast<int>(h.cupsMediaType));
    KV_LOG(LOG_DEBUG, "cupsBitsPerColor = %d", static_cast<int>(h.cupsBitsPerColor));
    KV_LOG(LOG_DEBUG, "cupsBitsPerPixel = %d", static_cast<int>(h.cupsBitsPerPixel));
    KV_LOG(LOG_DEBUG, "cupsBytesPerLine = %d", static_cast<int>(h.cupsBytesPerLine));
    KV_LOG(LOG_DEBUG, "cupsColorOrder = %d", static_cast<int>(h.cupsColorOrder));
    KV_LOG(LOG_DEBUG, "cupsColorSpace = %d", static_cast<int>(h.cupsColorSpace));
    KV_LOG(LOG_DEBUG, "cupsCompression = %d", static_cast<int>(h.cupsCompression));
}

// Until the page pipeline arrives the page's rows are read and dropped, so
// that the next header is found where it belongs.
bool RasterProc::PageProc()
{
    KV_LOG(LOG_DEBUG, "PageProc method in.");

    const unsigned bytesPerLine = m_pageHeader.cupsBytesPerLine;
    const unsigned height = m_pageHeader.cupsHeight;
    if (bytesPerLine == 0 || height == 0) return true;

    unsigned char* row = new (std::nothrow) unsigned char[bytesPerLine];
    if (row == nullptr) {
        KV_LOG(LOG_DEBUG, "No memory for a raster row of %u bytes.", bytesPerLine);
        Fail("Out of memory on page %d.", m_nPage);
        return false;
    }

    bool ok = true;
    for (unsigned y = 0; y < height; ++y) {
        if (cupsRasterReadPixels(m_pRaster, row, bytesPerLine) == 0) {
            KV_LOG(LOG_DEBUG, "Raster data of page %d ended after %u of %u rows.", m_nPage, y,
                   height);
            Fail("The raster data of page %d is incomplete.", m_nPage);
            ok = false;
            break;
        }
    }
    delete[] row;
    return ok;
}

bool RasterProc::EndPage()
{
    KV_LOG(LOG_DEBUG, "EndPage method in.");

    // Card end (page pipeline): the printer object of a finished card is
    // deleted here, followed by the readiness wait.

    if (IsCanceled()) return false;
    sleep(1);
    return true;
}

void RasterProc::EndDoc()
{
    KV_LOG(LOG_DEBUG, "EndDoc method in.");

    // Lone front (page pipeline): the held front of a duplex job that ended
    // on an odd page is printed here, unless the job was cancelled.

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
        if (!IsCanceled()) Fail("No pages were found.");
    }
}
