#include "Ribbon/RbnRW.h"

#include "Command/CmdHandler.h"
#include "Log/ILogManager.h"
#include "Ribbon/FittedMasks.h"
#include "common.h"
#include "models.h"

#include <memory>
#include <string>
#include <vector>

namespace {

// The rewritable panels always carry ribbon code 0, whatever the job's ribbon.
const rbn_type_e RW_PANEL_RIBBON = RBN_YMCK;

}  // namespace

RbnRW2::~RbnRW2() = default;

namespace {

// How a DA6900 erase mask is fitted: size and shift.
struct EraseFit {
    unsigned width, height;
    int dx, dy;
    bool operator==(const EraseFit& o) const
    {
        return width == o.width && height == o.height && dx == o.dx && dy == o.dy;
    }
};

// Each page fits the same file twice (for its colour part and its
// rewritable part), and every page of a side the same way. The note is the
// colour type the file loaded with, for the log line.
FittedMasks<EraseFit>& EraseMasks()
{
    static FittedMasks<EraseFit> masks(4);
    return masks;
}

}  // namespace

bool RbnRW2::LoadAndFormatMask(const std::string& path, xImage* mask, unsigned width,
                               unsigned height, int dx, int dy)
{
    if (mask == nullptr) return false;
    const EraseFit fit{width, height, dx, dy};
    FileStamp stamp;
    if (const auto* kept = EraseMasks().Find(path, fit, stamp)) {
        KV_LOG(LOG_DEBUG, "Color type is %d", kept->note);
        if (kept->mask->CloneTo(mask)) return true;
    }

    // No file: all black (grey palette), so everything is erasable.
    if (!LoadMaskFile(path, mask, "EraseMask")) mask->Create(width, height, 8);
    const int loadedColorType = static_cast<int>(mask->GetColorType());
    KV_LOG(LOG_DEBUG, "Color type is %d", loadedColorType);
    if (mask->GetBpp() != 8) mask->ToGray();
    // The shift is in the frame of the file: dy moves toward the top of the
    // picture as drawn.
    if (dx != 0 || dy != 0) mask->Offset(dx, dy);
    if (mask->GetWidth() > mask->GetHeight()) mask->Rotate(90.0);
    mask->FlipVertical();
    if (mask->GetWidth() != width || mask->GetHeight() != height)
        mask->Resample(width, height, FILTER_BOX);
    std::unique_ptr<xImage> copy(new xImage());
    if (mask->CloneTo(copy.get())) EraseMasks().Keep(std::move(copy), loadedColorType, path, fit, stamp);
    return true;
}

void RbnRW2::CreateEraseMask()
{
    const std::string path =
        m_jobInfo.ConfigFolder() + GetEraseMask(static_cast<rw_erasing_e>(m_jobInfo.RWErasing()));
    KV_LOG(LOG_DEBUG, "EraseMask is %s", path.c_str());
    LoadAndFormatMask(path, &m_eraseMask, static_cast<unsigned>(m_nWidth), PANEL_HEIGHT,
                      m_jobInfo.DA6900HorOffsetOfErasable(), m_jobInfo.DA6900VerOffsetOfErasable());
    // Growing the white shrinks the erase area by the margin.
    const BYTE white = m_eraseMask.GetColorType() == FIC_MINISBLACK ? 255 : 0;
    m_eraseMask.EnlargeWhite(m_jobInfo.DA6900MarginOfErasable(), white);
    m_eraseMask.Thresdhold(TWO_LEVEL_THRESHOLD);
    // A 1 bit marks a dot to erase.
    m_eraseMask.Invert();
    if (!FitsPanel(m_eraseMask)) {
        const bool created = CreateEraseAll();
        KV_LOG(LOG_DEBUG, "EraseMask does not fit the panel, Create: %d", created ? 1 : 0);
    }
    ExtractPanels();
}

bool RbnRW2::PrintImage()
{
    KV_LOG(LOG_DEBUG, "Print RW2 image function");
    if (m_imageBytes.size() != PanelBytes()) {
        KV_LOG(LOG_DEBUG, "RW image data missing");
        return false;
    }
    return wrColor("WrBitMap", static_cast<uint16_t>(m_nWidth),
                   static_cast<uint16_t>(PANEL_HEIGHT), 0, RW_PANEL_RIBBON, m_imageBytes.data(),
                   m_imageBytes.size(), m_jobInfo.Bidirection(), PRINT_TYPE_DEFAULT,
                   PRINT_SIDE_DEFAULT);
}

bool RbnRW2::PrintErase()
{
    KV_LOG(LOG_DEBUG, "Print RW2 Erase function");
    if (m_eraseBytes.size() != PanelBytes()) {
        KV_LOG(LOG_DEBUG, "RW erase data missing");
        return false;
    }
    return wrColor("ErBitMap", static_cast<uint16_t>(m_nWidth),
                   static_cast<uint16_t>(PANEL_HEIGHT), 0, RW_PANEL_RIBBON, m_eraseBytes.data(),
                   m_eraseBytes.size(), m_jobInfo.Bidirection(), PRINT_TYPE_DEFAULT,
                   PRINT_SIDE_DEFAULT);
}
