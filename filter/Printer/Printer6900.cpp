#include "Printer/Printer6900.h"

#include <memory>
#include <new>
#include <string>

#include "Command/CmdHandler.h"
#include "Log/ILogManager.h"
#include "models.h"
#include "Ribbon/RbnRW.h"

// Each side of a DA6900 card has a colour part (m_pRbnType) and a rewritable
// part (m_pRbnType2); the side's print area chooses which of them print.

namespace {

bool PrintsColour(int area) { return area == PRINT_AREA_BOTH || area == PRINT_AREA_COLOR; }
bool PrintsRewritable(int area) { return area == PRINT_AREA_BOTH || area == PRINT_AREA_RW; }

}  // namespace

bool Printer6900::SetRibbon(xImage* page)
{
    const int side = m_jobInfo.Side();

    // The rewritable part covers the whole side, from an unflipped copy. The
    // copy fails only for want of memory, which ends the job like any other
    // allocation that fails.
    std::unique_ptr<xImage> copy(new xImage());
    if (!page->CopyTo(copy.get(), true)) throw std::bad_alloc();
    RbnType* rewritable = new RbnRW2(m_jobInfo, copy.get());
    copy.release();
    rewritable->SetJobInfo(m_jobInfo);
    rewritable->CreatePage();
    m_pRbnType2[side] = rewritable;

    // The colour part stays off the erase area and its margin. The mask is
    // fitted to the page as it is now, whatever the colour panel size.
    xImage mask;
    const std::string path =
        m_jobInfo.ConfigFolder() +
        RbnRW::GetEraseMask(static_cast<rw_erasing_e>(m_jobInfo.RWErasing()));
    RbnRW2::LoadAndFormatMask(path, &mask, page->GetWidth(), page->GetHeight(),
                              m_jobInfo.DA6900HorOffsetOfErasable(),
                              m_jobInfo.DA6900VerOffsetOfErasable());
    if (mask.GetWidth() == page->GetWidth() && mask.GetHeight() == page->GetHeight())
        page->CombiMask(&mask, m_jobInfo.DA6900MarginOfNonErasable(), 255);
    // Colour planes go bottom row first, as on the G470C.
    if (!TopRowFirst(m_jobInfo.Printer())) page->FlipVertical();

    RbnType* colour = CreateRibbon(page);
    if (colour == nullptr) return false;
    colour->SetJobInfo(m_jobInfo);
    colour->CreatePage();
    colour->CombiMask(&mask);
    m_pRbnType[side] = colour;
    return true;
}

void Printer6900::PrintSettings()
{
    const bool bidi = m_jobInfo.Bidirection();
    const unsigned char printTemp = static_cast<unsigned char>(m_jobInfo.RWPrtTemp());
    wrRWEnter(bidi);
    wRWCardType(static_cast<rw_card_type_e>(m_jobInfo.RWCardType()));
    wRWPrintTemperature(printTemp);
    // The contrast follows the print temperature, as on the G470RW.
    wRWContrast(printTemp);
    wRWPrintSpeed(static_cast<unsigned char>(m_jobInfo.RWSpeed()));
    wRWErasingTemperature(static_cast<unsigned char>(m_jobInfo.RWEraseTemp()));
    wrRWLeave(bidi);
}

bool Printer6900::PrintG470C()
{
    if (!HasInk(FRONT)) return true;
    if (m_jobInfo.IsFrontToBack() && !wrReverseCard(m_jobInfo.Bidirection())) return false;
    return m_pRbnType[FRONT]->SendOnePage();
}

bool Printer6900::PrintRW()
{
    PrintSettings();
    if (m_jobInfo.IsFrontToBack() && !wrReverseCard(m_jobInfo.Bidirection())) return false;
    return m_pRbnType2[FRONT] != nullptr && m_pRbnType2[FRONT]->SendOnePage();
}

bool Printer6900::PrintG470CFront()
{
    if (HasInk(FRONT) && !SendPanels(m_pRbnType[FRONT], FRONT)) return false;
    KV_LOG(LOG_DEBUG, "m_pRbnType[BACK] is %p", static_cast<void*>(m_pRbnType[BACK]));
    return true;
}

bool Printer6900::PrintRWFront()
{
    PrintSettings();
    if (!SendPanels(m_pRbnType2[FRONT], FRONT)) return false;
    KV_LOG(LOG_DEBUG, "m_pRbnType2[BACK] is %p", static_cast<void*>(m_pRbnType2[BACK]));
    return true;
}

bool Printer6900::PrintG470CBack()
{
    if (!HasInk(BACK)) return true;
    return SendPanels(m_pRbnType[BACK], BACK);
}

bool Printer6900::PrintRWBack()
{
    PrintSettings();
    return SendPanels(m_pRbnType2[BACK], BACK);
}

bool Printer6900::PrintSimplex()
{
    const bool bidi = m_jobInfo.Bidirection();
    const int area = m_jobInfo.DA6900PrintArea();
    if (!wrFeedCard(bidi, SEND_CARD_DEFAULT)) return false;
    if (PrintsColour(area) && !PrintG470C()) return false;
    if (PrintsRewritable(area) && !PrintRW()) return false;
    return wrOutCard(bidi);
}

bool Printer6900::PrintDuplexNormal()
{
    const bool bidi = m_jobInfo.Bidirection();
    const int front = m_jobInfo.DA6900PrintArea();
    const int back = m_jobInfo.DA6900PrintAreaB();
    if (!wrFeedCard(bidi, SEND_CARD_DEFAULT)) return false;
    if (PrintsColour(front) && !PrintG470CFront()) return false;
    if (PrintsRewritable(front) && !PrintRWFront()) return false;
    // The card is turned whatever the back holds.
    if (!wrReverseCard(bidi)) return false;
    if (PrintsColour(back) && !PrintG470CBack()) return false;
    if (PrintsRewritable(back) && !PrintRWBack()) return false;
    return wrOutCard(bidi);
}
