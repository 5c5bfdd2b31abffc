/*
 * Turns one card side's page into ink planes and sends them as ribbon panels; the object owns the
 * page and deletes it when destroyed. CreatePage picks the mono path (resample, dither, black
 * plane) or the normal path that subclasses fill, and the planes must exist before PrintK or
 * PrintYMC runs. Each print call locates its window {x, y, width, height} in the planes with
 * WindowRows, sends a set command except on the V580, then sends every plane holding ink. Black
 * masks come from size-checked BMP files, are fitted to the page and are kept in a shared cache
 * for later pages.
 */
#include "Ribbon/RbnType.h"

#include "Command/CmdHandler.h"
#include "Log/ILogManager.h"
#include "Ribbon/FittedMasks.h"
#include "common.h"
#include "models.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Larger pictures would take gigabytes to turn and rescale; no mask needs them.
const unsigned MAX_MASK_SIDE = 8192;

// Rows of a plane that carry the window {x, y, width, height}; window rows
// count from the card's top. Where the planes hold the card's bottom row
// first, the window's bottom row comes first in memory. False when the rows
// do not lie inside the plane.
bool WindowRows(const xImage& plane, const tagXRECT& rect, int model, const BYTE** data,
                unsigned long* size)
{
    // Worked in long long so that y + h cannot overflow for any int window.
    const long long planeHeight = plane.GetHeight();
    const long long y = rect.top;
    // The window's right and bottom fields hold its width and height, not its far edges.
    const long long h = rect.bottom;
    if (plane.IsEmpty() || y < 0 || h <= 0 || y + h > planeHeight) {
        KV_LOG(LOG_DEBUG, "Window y:%d, height:%d lies outside the plane of %lld rows",
               rect.top, rect.bottom, planeHeight);
        return false;
    }
    // Example for a plane of 1000 rows stored bottom row first, with y 100 and h 200: first is
    // 1000 - 100 - 200 = 700. Memory rows 700 to 899 hold card rows 299 down to 100, and the size
    // is 200 times the pitch.
    const long long first = TopRowFirst(model) ? y : planeHeight - y - h;
    *data = plane.GetScanLine(static_cast<int>(first));
    *size = static_cast<unsigned long>(h) * plane.GetPitch();
    return true;
}

}  // namespace

// The page pointer is taken as given; copying is deleted, so no second object can delete it too.
RbnType::RbnType(const JobInfo& jobInfo, xImage* image) : pxImage(image), m_jobInfo(jobInfo) {}

RbnType::~RbnType()
{
    if (pxImage != nullptr) {
        delete pxImage;
        pxImage = nullptr;
        KV_LOG(LOG_DEBUG, "Delete xImage instance in ribbon type.");
    }
}

// Only the settings change; planes made before keep the size and halftone of the old settings.
void RbnType::SetJobInfo(const JobInfo& jobInfo)
{
    m_jobInfo = jobInfo;
}

void RbnType::CreatePage()
{
    if (m_jobInfo.IsMonoPrint())
        CreateMonoPage();
    else
        CreateNormalPage();
}

bool RbnType::CombiMask(xImage*)
{
    return true;
}

bool RbnType::SendSplitFirstPart()
{
    return true;
}

bool RbnType::SendSplitSecondPart()
{
    return true;
}

void RbnType::CreateNormalPage()
{
    KV_LOG(LOG_DEBUG, "Method CreateNormalPage");
}

void RbnType::CreateMonoPage()
{
    KV_LOG(LOG_DEBUG, "Method CreateMonoPage in, pxImage: %p", static_cast<void*>(pxImage));
    // Without a page the planes stay empty, and IsWhite treats them as white.
    if (pxImage == nullptr) return;

    // Brought to the black panel's size first, so the dither works at that panel's dots.
    pxImage->Resample(static_cast<unsigned>(m_jobInfo.OutputMonoWidth()),
                      static_cast<unsigned>(m_jobInfo.OutputMonoHeight()), FILTER_LANCZOS3);

    // The ordered dither's threshold table suits the black panel's resolution.
    int table;
    switch (m_jobInfo.DpiModeMono()) {
    case DPI_MODE_XY2:
        table = 3;
        break;
    case DPI_MODE_Y2:
        table = 1;
        break;
    case DPI_MODE_Y4:
        table = 2;
        break;
    // Any other mode uses table 0.
    default:
        table = 0;
        break;
    }

    switch (m_jobInfo.Halftone()) {
    case HALFTONE_ORDERED:
        pxImage->OrderDitherByte(table);
        break;
    case HALFTONE_THRESHOLD:
        pxImage->Dither(2);
        pxImage->ToGray();
        break;
    default:
        pxImage->Dither(0);
        pxImage->ToGray();
        break;
    }

    // The black plane is cut from the dithered page.
    ExtractK(m_jobInfo.KValidMaskPath().c_str());
}

bool RbnType::PrintK()
{
    // The whole-plane window; an empty plane never reaches WindowRows, since it counts as white.
    const tagXRECT whole = {0, 0, static_cast<int32_t>(m_K.GetWidth()),
                            static_cast<int32_t>(m_K.GetHeight())};
    return PrintK(whole);
}

bool RbnType::PrintK(const tagXRECT& rect)
{
    KV_LOG(LOG_DEBUG, "Method PrintK in");
    // A plane without ink sends nothing and still counts as success.
    if (IsWhite(&m_K)) return true;

    const int model = m_jobInfo.Printer();
    const bool bidi = m_jobInfo.Bidirection();
    const BYTE* rows = nullptr;
    unsigned long size = 0;
    // A window that does not fit the plane fails before any command is sent.
    if (!WindowRows(m_K, rect, model, &rows, &size)) return false;

    const uint16_t x = static_cast<uint16_t>(rect.left);
    const uint16_t y = static_cast<uint16_t>(rect.top);
    const uint16_t width = static_cast<uint16_t>(rect.right);
    const uint16_t height = static_cast<uint16_t>(rect.bottom);
    // The V580 gets the panel data without a set command.
    if (model != MODEL_V580 &&
        !wrSetK(x, y, width, height, static_cast<dpi_mode_e>(m_jobInfo.DpiModeMono()), bidi))
        return false;
    return wrColor("Black", width, height, y, static_cast<rbn_type_e>(m_jobInfo.Ribbon()), rows,
                   size, bidi, PRINT_TYPE_DEFAULT, PRINT_SIDE_DEFAULT);
}

bool RbnType::PrintYMC()
{
    tagXRECT whole = {0, 0, 0, 0};
    // With no page the window is 0 x 0, which WindowRows rejects unless all three planes are
    // white.
    if (pxImage != nullptr) {
        whole.right = static_cast<int32_t>(pxImage->GetWidth());
        whole.bottom = static_cast<int32_t>(pxImage->GetHeight());
    }
    return PrintYMC(whole);
}

bool RbnType::PrintYMC(const tagXRECT& rect)
{
    struct Panel {
        const char* name;
        xImage* plane;
        bool white;
        const BYTE* rows;
        unsigned long size;
    };
    // Each plane is tested for white once, and the result drives both the row lookup and the send.
    Panel panels[3] = {{"Yellow", &m_Y, IsWhite(&m_Y), nullptr, 0},
                       {"Magenta", &m_M, IsWhite(&m_M), nullptr, 0},
                       {"Cyan", &m_C, IsWhite(&m_C), nullptr, 0}};
    KV_LOG(LOG_DEBUG, "isWhiteY: %d, isWhiteM: %d, isWhiteC: %d", panels[0].white ? 1 : 0,
           panels[1].white ? 1 : 0, panels[2].white ? 1 : 0);
    if (panels[0].white && panels[1].white && panels[2].white) return true;

    const int model = m_jobInfo.Printer();
    const bool bidi = m_jobInfo.Bidirection();
    // Every window is checked before the set command, so a bad window leaves nothing half sent.
    for (Panel& p : panels)
        if (!p.white && !WindowRows(*p.plane, rect, model, &p.rows, &p.size)) return false;

    const uint16_t x = static_cast<uint16_t>(rect.left);
    const uint16_t y = static_cast<uint16_t>(rect.top);
    const uint16_t width = static_cast<uint16_t>(rect.right);
    const uint16_t height = static_cast<uint16_t>(rect.bottom);
    if (model != MODEL_V580 &&
        !wrSetYMC(x, y, width, height, static_cast<dpi_mode_e>(m_jobInfo.DpiModeColor()), bidi))
        return false;

    const rbn_type_e ribbon = static_cast<rbn_type_e>(m_jobInfo.Ribbon());
    // The panels go out yellow, magenta, cyan; the first failed send stops the rest.
    for (const Panel& p : panels) {
        if (p.white) continue;
        if (!wrColor(p.name, width, height, y, ribbon, p.rows, p.size, bidi, PRINT_TYPE_DEFAULT,
                     PRINT_SIDE_DEFAULT))
            return false;
    }
    return true;
}

bool RbnType::SideVaild()
{
    // Empty planes count as white, so a side whose planes were never made is not valid.
    return !IsWhite(&m_Y) || !IsWhite(&m_M) || !IsWhite(&m_C) || !IsWhite(&m_K);
}

bool RbnType::IsWhite(xImage* plane)
{
    if (plane == nullptr || plane->IsEmpty()) return true;
    // A one-byte plane compares zero bytes, so it is white exactly when that byte is 0. Bytes {0,
    // 0, 5} fail the comparison at the last byte.
    const BYTE* bits = plane->GetBits();
    // In size_t: GetDataSize() wraps for a plane of 4 GiB.
    const size_t size = static_cast<size_t>(plane->GetPitch()) * plane->GetHeight();
    // The first byte is 0 and every other byte equals the one before it.
    return size == 0 || (bits[0] == 0 && memcmp(bits, bits + 1, size - 1) == 0);
}

namespace {

// How a black mask is fitted to a page: its size, row order and half turn.
struct BlackFit {
    unsigned width, height;
    // flip records the model's row order and turn the job's half turn.
    bool flip, turn;
    bool operator==(const BlackFit& o) const
    {
        return width == o.width && height == o.height && flip == o.flip && turn == o.turn;
    }
};

// The front's and the back's.
FittedMasks<BlackFit>& BlackMasks()
{
    static FittedMasks<BlackFit> masks(4);
    return masks;
}

}  // namespace

// A cached mask fitted the same way is reused. A missing or unreadable file gives ExtractBlack a
// null mask, and nothing is cached, so the file is tried again on the next page.
bool RbnType::ExtractK(const char* maskPath)
{
    KV_LOG(LOG_DEBUG, "Method ExtractK in, pxImage: %p", static_cast<void*>(pxImage));
    if (pxImage == nullptr) return false;

    const unsigned width = pxImage->GetWidth();
    const unsigned height = pxImage->GetHeight();
    // Since the fit is part of the lookup, a mask fitted for another page size, row order or half
    // turn is never reused.
    const BlackFit fit{width, height, TopRowFirst(m_jobInfo.Printer()), m_jobInfo.NeedRotate()};
    // A null path skips the cache and the file both.
    const std::string path = maskPath != nullptr ? maskPath : "";
    FileStamp stamp;
    const auto* kept = maskPath != nullptr ? BlackMasks().Find(path, fit, stamp) : nullptr;
    if (kept != nullptr) return pxImage->ExtractBlack(kept->mask.get(), &m_K);

    std::unique_ptr<xImage> mask(new xImage());
    if (maskPath == nullptr || !LoadMaskFile(maskPath, mask.get(), "kValid bitmap")) {
        KV_LOG(LOG_DEBUG, "Load kValid bitmap failed");
        return pxImage->ExtractBlack(nullptr, &m_K);
    }

    // Fit the mask to the page: portrait, the page's size, 8-bit grey, the
    // page's row order and the page's half turn.
    if (mask->GetWidth() > mask->GetHeight()) mask->Rotate(90.0);
    // Compared after the quarter turn. For example, a 1000 x 600 mask becomes 600 x 1000 and is
    // then resampled only if the page differs.
    if (mask->GetWidth() != width || mask->GetHeight() != height)
        mask->Resample(width, height, FILTER_BOX);
    if (mask->GetBpp() != 8) mask->ToGray();
    // The flip comes before the half turn, matching the page's own order so that mask rows line up
    // with page rows.
    if (fit.flip) mask->FlipVertical();
    if (fit.turn) mask->Rotate(180.0);

    // The mask is only read from here on.
    const bool result = pxImage->ExtractBlack(mask.get(), &m_K);
    // The cache takes ownership of the mask; it is stored with note 0 and the stamp filled in by
    // the lookup.
    BlackMasks().Keep(std::move(mask), 0, path, fit, stamp);
    return result;
}

bool RbnType::LoadMaskFile(const std::string& path, xImage* mask, const char* kind)
{
    if (mask == nullptr) return false;
    // The header alone first, so that a huge picture is never allocated.
    xImage header;
    // Reads the header only, so an unreadable or non-BMP file fails here.
    if (!header.Load(path.c_str(), FIF_BMP, FIF_LOAD_NOPIXELS)) return false;
    // The limit applies to each side, so a 9000 x 100 picture is refused even though it is small.
    if (header.GetWidth() > MAX_MASK_SIDE || header.GetHeight() > MAX_MASK_SIDE) {
        KV_LOG(LOG_DEBUG, "%s too large: %u x %u", kind, header.GetWidth(), header.GetHeight());
        return false;
    }
    // The file is opened a second time, now for its pixels.
    return mask->Load(path.c_str(), FIF_BMP, BMP_DEFAULT);
}

bool RbnType::YMCToOutputSize()
{
    KV_LOG(LOG_DEBUG, "Method YMCToOutputSize in, pxImage: %p", static_cast<void*>(pxImage));
    // The page is resampled in place; ExtractYMC has to follow, so that the planes get the colour
    // panels' size.
    if (pxImage == nullptr) return false;
    return pxImage->Resample(static_cast<unsigned>(m_jobInfo.OutputColorWidth()),
                             static_cast<unsigned>(m_jobInfo.OutputColorHeight()),
                             FILTER_LANCZOS3);
}

bool RbnType::KToOutputSize()
{
    KV_LOG(LOG_DEBUG, "Method KToOutputSize in");
    const unsigned width = static_cast<unsigned>(m_jobInfo.OutputMonoWidth());
    const unsigned height = static_cast<unsigned>(m_jobInfo.OutputMonoHeight());
    // Shrinking blurs the dots: bring them back to two levels. Thin lines
    // survive, since the threshold lies well below the middle grey.
    if (m_K.GetWidth() > width || m_K.GetHeight() > height)
        return m_K.Resample(width, height, FILTER_LANCZOS3) &&
               m_K.Thresdhold8Bits(TWO_LEVEL_THRESHOLD);
    // Enlarging, or keeping the same size.
    return m_K.Resample(width, height, FILTER_BOX);
}

bool RbnType::ExtractYMC()
{
    KV_LOG(LOG_DEBUG, "Method ExtractYMC in, pxImage: %p", static_cast<void*>(pxImage));
    if (pxImage == nullptr) return false;
    // Splits the page as it stands, so YMCToOutputSize has to run first for the planes to have
    // panel size.
    return pxImage->ExtractYMC(&m_Y, &m_M, &m_C);
}
