/*
 * Drives one G470C card: feed, the front and, in duplex, the back, then eject. Any printer command
 * that fails ends the sequence with false, and the card is then not ejected.
 */
#include "Printer/PrinterG470C.h"

#include "Command/CmdHandler.h"
#include "Log/ILogManager.h"

bool PrinterG470C::PrintSimplex()
{
    const bool bidi = m_jobInfo.Bidirection();
    if (!wrFeedCard(bidi, SEND_CARD_DEFAULT)) return false;
    if (HasInk(FRONT)) {
        // A front-to-back job turns the card before the front is printed.
        if (m_jobInfo.IsFrontToBack() && !wrReverseCard(bidi)) return false;
        if (!SendPanels(m_pRbnType[FRONT], FRONT)) return false;
    }
    return wrOutCard(bidi);
}

bool PrinterG470C::PrintDuplexNormal()
{
    const bool bidi = m_jobInfo.Bidirection();
    if (!wrFeedCard(bidi, SEND_CARD_DEFAULT)) return false;
    if (HasInk(FRONT) && !SendPanels(m_pRbnType[FRONT], FRONT)) return false;
    KV_LOG(LOG_DEBUG, "m_pRbnType[BACK] is %p", static_cast<void*>(m_pRbnType[BACK]));
    // A blank back leaves the card unturned.
    if (HasInk(BACK)) {
        if (!wrReverseCard(bidi)) return false;
        if (!SendPanels(m_pRbnType[BACK], BACK)) return false;
    }
    return wrOutCard(bidi);
}
