#include "Ribbon/RbnYMCKO.h"

#include "Command/CmdHandler.h"
#include "Log/ILogManager.h"
#include "models.h"

#include <cstring>

namespace {

// The overlay panel has the card's size at 300 x 300 dpi, whatever the
// resolution of the other panels.
const unsigned OVERLAY_WIDTH = CARD_300_DPI.width;
const unsigned OVERLAY_HEIGHT = CARD_300_DPI.height;
const BYTE OVERLAY_VALUE = 200;

void MakeOverlay(xImage& overlay)
{
    if (overlay.Create(OVERLAY_WIDTH, OVERLAY_HEIGHT, 8))
        memset(overlay.GetBits(), OVERLAY_VALUE, overlay.GetDataSize());
}

}  // namespace

RbnYMCKO::~RbnYMCKO() = default;

// The DA6900's erase mask comes top row first, as the page did before it
// was reversed: clear the overlay in that order, then bring it into the
// planes' order too.
bool RbnYMCKO::CombiMask(xImage* mask)
{
    if (mask != nullptr &&
        (mask->GetWidth() != OVERLAY_WIDTH || mask->GetHeight() != OVERLAY_HEIGHT))
        mask->Resample(OVERLAY_WIDTH, OVERLAY_HEIGHT, FILTER_BOX);
    const bool combined = m_O.CombiMask(mask, m_jobInfo.DA6900MarginOfNonErasable(), 0);
    if (!TopRowFirst(m_jobInfo.Printer())) m_O.FlipVertical();
    return combined;
}

bool RbnYMCKO::SendOnePage()
{
    if (m_jobInfo.IsMonoPrint()) return PrintK() && PrintO();
    return PrintYMC() && PrintK() && PrintO();
}

bool RbnYMCKO::SendSplitFirstPart()
{
    return PrintYMC() && PrintO();
}

bool RbnYMCKO::SendSplitSecondPart()
{
    return PrintK();
}

void RbnYMCKO::CreateNormalPage()
{
    ExtractK(m_jobInfo.KValidMaskPath().c_str());
    YMCToOutputSize();
    KToOutputSize();
    ExtractYMC();
    MakeOverlay(m_O);
}

void RbnYMCKO::CreateMonoPage()
{
    RbnType::CreateMonoPage();
    MakeOverlay(m_O);
}

// The overlay goes out whole; it is never tested for white. The V580 takes
// no overlay.
bool RbnYMCKO::PrintO()
{
    if (m_jobInfo.Printer() == MODEL_V580) return true;
    const bool bidi = m_jobInfo.Bidirection();
    if (!wrSetO(0, 0, OVERLAY_WIDTH, OVERLAY_HEIGHT, DPI_MODE_BASE, bidi)) return false;
    return wrColor("OverCort", OVERLAY_WIDTH, OVERLAY_HEIGHT, 0,
                   static_cast<rbn_type_e>(m_jobInfo.Ribbon()), m_O.GetBits(), m_O.GetDataSize(),
                   bidi, PRINT_TYPE_DEFAULT, PRINT_SIDE_DEFAULT);
}
