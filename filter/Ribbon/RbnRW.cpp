#include "Ribbon/RbnRW.h"

#include <cstring>

#include "Command/CmdHandler.h"
#include "Log/ILogManager.h"
#include "Ribbon/FittedMasks.h"
#include "common.h"
#include "models.h"

namespace {

// Mask file of each erase pattern, by value.
const char* const ERASE_MASK_FILES[] = {
    "erasing_black.bmp",    // RW_ERASING_BLACK
    "erasing_white.bmp",    // RW_ERASING_WHITE
    "erasing_ISO.bmp",      // RW_ERASING_ISO
    "erasing_AFNOR.bmp",    // RW_ERASING_AFNOR
    "erasing_Magnetic.bmp", // RW_ERASING_MAGNETIC
    "erasing_custom.bmp",   // RW_ERASING_CUSTOM
    "erasing_custom_r.bmp", // RW_ERASING_CUSTOM_R
};

}  // namespace

RbnRW::RbnRW(const JobInfo& info, xImage* page)
    : RbnType(info, page), m_nWidth(static_cast<int32_t>(ModelOf(info.Printer()).card.width))
{
}

// The byte vectors and the mask go with the members, then the base deletes
// the page.
RbnRW::~RbnRW() = default;

std::string RbnRW::GetEraseMask(rw_erasing_e e)
{
    const int index = static_cast<int>(e);
    const int count = static_cast<int>(sizeof ERASE_MASK_FILES / sizeof ERASE_MASK_FILES[0]);
    if (index < 0 || index >= count) return std::string();
    return ERASE_MASK_FILES[index];
}

bool RbnRW::FitsPanel(const xImage& image) const
{
    return image.GetBpp() == 1 && image.GetWidth() == static_cast<unsigned>(m_nWidth) &&
           image.GetHeight() == PANEL_HEIGHT;
}

bool RbnRW::CreateEraseAll()
{
    // Both palette entries of a new 1-bit image are black; every bit set.
    if (!m_eraseMask.Create(static_cast<unsigned>(m_nWidth), PANEL_HEIGHT, 1)) return false;
    memset(m_eraseMask.GetBits(), 0xFF, m_eraseMask.GetDataSize());
    return true;
}

size_t RbnRW::PanelBytes() const
{
    return static_cast<size_t>((m_nWidth + 7) / 8) * PANEL_HEIGHT;
}

void RbnRW::ExtractPanels()
{
    // Only a 1-bit image of the panel size packs into the rows the printer
    // expects; anything else leaves its panel empty, and it is not sent.
    m_imageBytes.clear();
    if (pxImage != nullptr && FitsPanel(*pxImage)) pxImage->ExtractValidBytes(m_imageBytes, 0, 0);
    m_eraseBytes.clear();
    if (FitsPanel(m_eraseMask)) m_eraseMask.ExtractValidBytes(m_eraseBytes, 0, 0);
}

void RbnRW::CreatePage()
{
    const int halftone = m_jobInfo.Halftone();
    if (pxImage != nullptr) {
        if (pxImage->GetWidth() != static_cast<unsigned>(m_nWidth) ||
            pxImage->GetHeight() != PANEL_HEIGHT)
            pxImage->Resample(static_cast<unsigned>(m_nWidth), PANEL_HEIGHT, FILTER_LANCZOS3);
        pxImage->Dither(halftone);
        // A 1 bit is a dark dot.
        pxImage->Invert();
    }
    CreateEraseMask();
}

void RbnRW::CreateEraseMask()
{
    const std::string path =
        m_jobInfo.ConfigFolder() + GetEraseMask(static_cast<rw_erasing_e>(m_jobInfo.RWErasing()));
    KV_LOG(LOG_DEBUG, "EraseMask is %s", path.c_str());
    FormatEraseMask(path);
    ExtractPanels();
}

namespace {

// The G470RW's erase mask of a file that loaded and fits, by panel width;
// the note is whether the fit logged that the file is black then white.
FittedMasks<int, bool>& EraseMasks()
{
    static FittedMasks<int, bool> masks(1);
    return masks;
}

}  // namespace

void RbnRW::FormatEraseMask(const std::string& path)
{
    FileStamp stamp;
    const auto* kept = EraseMasks().Find(path, m_nWidth, stamp);
    if (kept != nullptr && kept->mask->CloneTo(&m_eraseMask)) {
        if (kept->note) KV_LOG(LOG_DEBUG, "EraseMask is FIC_MINISBLACK");
        return;
    }

    const bool loaded = LoadMaskFile(path, &m_eraseMask, "EraseMask");
    if (!loaded) {
        const bool created = CreateEraseAll();
        KV_LOG(LOG_DEBUG, "Load EraseMask failed, Create: %d", created ? 1 : 0);
    }
    // A landscape file is turned to the portrait panel, then its bottom-first
    // rows are brought into the page's top-first order.
    if (m_eraseMask.GetWidth() > m_eraseMask.GetHeight()) m_eraseMask.Rotate(90.0);
    m_eraseMask.FlipVertical();
    if (m_eraseMask.GetWidth() != static_cast<unsigned>(m_nWidth) ||
        m_eraseMask.GetHeight() != PANEL_HEIGHT) {
        m_eraseMask.Resample(static_cast<unsigned>(m_nWidth), PANEL_HEIGHT, FILTER_BOX);
        m_eraseMask.Thresdhold(TWO_LEVEL_THRESHOLD);
    } else if (m_eraseMask.GetBpp() != 1) {
        // A deeper file of the panel size still has to become 1-bit rows.
        m_eraseMask.Thresdhold(TWO_LEVEL_THRESHOLD);
    }
    // Black then white: a black pixel is a 0 bit, so flip the bits.
    const bool minisBlack = m_eraseMask.GetColorType() == FIC_MINISBLACK;
    if (minisBlack) {
        KV_LOG(LOG_DEBUG, "EraseMask is FIC_MINISBLACK");
        m_eraseMask.Invert();
    }
    if (!FitsPanel(m_eraseMask)) {
        const bool created = CreateEraseAll();
        KV_LOG(LOG_DEBUG, "EraseMask does not fit the panel, Create: %d", created ? 1 : 0);
        return;
    }

    // A file that loaded and fits is kept, unless it changed meanwhile.
    std::unique_ptr<xImage> copy(new xImage());
    if (loaded && m_eraseMask.CloneTo(copy.get()))
        EraseMasks().Keep(std::move(copy), minisBlack, path, m_nWidth, stamp);
}

bool RbnRW::SendOnePage()
{
    if (!PrintImage()) return false;
    return PrintErase();
}

bool RbnRW::PrintImage()
{
    KV_LOG(LOG_DEBUG, "Print RW image function");
    if (m_imageBytes.size() != PanelBytes()) {
        KV_LOG(LOG_DEBUG, "RW image data missing");
        return false;
    }
    return wRWImageData(m_imageBytes.data(), static_cast<int>(m_imageBytes.size()));
}

bool RbnRW::PrintErase()
{
    KV_LOG(LOG_DEBUG, "Print Erase function");
    if (m_eraseBytes.size() != PanelBytes()) {
        KV_LOG(LOG_DEBUG, "RW erase data missing");
        return false;
    }
    return wRWEraseImageData(m_eraseBytes.data(), static_cast<int>(m_eraseBytes.size()));
}
