/*
 * Drives one V580 card through feed, card type, panels, transfer and eject, for one side or both.
 * A failing command returns false at once, so a card that was fed but not finished gets no eject
 * and no closing card type.
 */
#include "Printer/PrinterV580.h"

#include "Command/CmdHandler.h"
#include "Log/ILogManager.h"

// The V580 takes the card type before the card and again, in mode 1, after
// it; each printed side is transferred onto the card before the next step.

bool PrinterV580::PrintSimplex()
{
    const bool bidi = m_jobInfo.Bidirection();
    const card_type_e cardType = static_cast<card_type_e>(m_jobInfo.CardType());
    if (!wrFeedCard(bidi, SEND_CARD_DEFAULT)) return false;
    if (!wrCardType(cardType, 0, bidi)) return false;
    // A side without ink gets no panels and no transfer.
    if (HasInk(FRONT)) {
        KV_LOG(LOG_DEBUG, "Ribbon front is valid");
        if (m_jobInfo.IsFrontToBack() && !wrReverseCard(bidi)) return false;
        if (!SendPanels(m_pRbnType[FRONT], FRONT)) return false;
        if (!wrTransfer(bidi)) return false;
    }
    // The closing card type is sent only after a successful eject.
    if (!wrOutCard(bidi)) return false;
    return wrCardType(cardType, 1, bidi);
}

bool PrinterV580::PrintDuplexNormal()
{
    const bool bidi = m_jobInfo.Bidirection();
    const card_type_e cardType = static_cast<card_type_e>(m_jobInfo.CardType());
    if (!wrFeedCard(bidi, SEND_CARD_DEFAULT)) return false;
    if (!wrCardType(cardType, 0, bidi)) return false;
    if (HasInk(FRONT)) {
        KV_LOG(LOG_DEBUG, "Ribbon front is valid");
        if (!SendPanels(m_pRbnType[FRONT], FRONT)) return false;
        if (!wrTransfer(bidi)) return false;
    }
    if (HasInk(BACK)) {
        KV_LOG(LOG_DEBUG, "Ribbon back is valid");
        // The card is turned only when the back holds ink, so a blank back leaves it as fed.
        if (!wrReverseCard(bidi)) return false;
        if (!SendPanels(m_pRbnType[BACK], BACK)) return false;
        if (!wrTransfer(bidi)) return false;
    }
    if (!wrOutCard(bidi)) return false;
    return wrCardType(cardType, 1, bidi);
}
