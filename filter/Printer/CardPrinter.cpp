/*
 * Holds the card-printing logic shared by every model: the job's settings and one colour and one
 * second ribbon object per side. Print routes by simplex or duplex and by page parity, and
 * CreateRibbon builds the ribbon object that matches the printer model and the job's ribbon. A
 * ribbon object is stored in the slot of the job's current side, so SetJobInfo must run for a page
 * before its SetRibbon. Subclasses supply PrintSimplex and the duplex sequences, and the
 * destructor deletes any ribbon objects still held.
 */
#include "Printer/CardPrinter.h"

#include "Log/ILogManager.h"
#include "kvpl.h"
#include "models.h"
#include "Ribbon/RbnK.h"
#include "Ribbon/RbnRW.h"
#include "Ribbon/RbnYMCK.h"
#include "Ribbon/RbnYMCKHalf.h"
#include "Ribbon/RbnYMCKO.h"
#include "Ribbon/RbnYMCKOHalf.h"

CardPrinter::CardPrinter(const JobInfo& jobInfo)
    : m_jobInfo(jobInfo), m_pRbnType{nullptr, nullptr}, m_pRbnType2{nullptr, nullptr}
{
}

CardPrinter::~CardPrinter()
{
    if (m_pRbnType[FRONT] != nullptr) {
        KV_LOG(LOG_DEBUG, "Delete rbnType front");
        delete m_pRbnType[FRONT];
        m_pRbnType[FRONT] = nullptr;
    }
    if (m_pRbnType[BACK] != nullptr) {
        KV_LOG(LOG_DEBUG, "Delete rbnType back");
        delete m_pRbnType[BACK];
        m_pRbnType[BACK] = nullptr;
    }
    if (m_pRbnType2[FRONT] != nullptr) {
        KV_LOG(LOG_DEBUG, "Delete rbnType2 front");
        delete m_pRbnType2[FRONT];
        m_pRbnType2[FRONT] = nullptr;
    }
    if (m_pRbnType2[BACK] != nullptr) {
        delete m_pRbnType2[BACK];
        m_pRbnType2[BACK] = nullptr;
    }
}

bool CardPrinter::Print()
{
    if (m_jobInfo.IsSimplex()) {
        KV_LOG(LOG_DEBUG, "Print simplex");
        return PrintSimplex();
    }
    KV_LOG(LOG_DEBUG, "Print duplex");
    return PrintDuplex();
}

bool CardPrinter::PrintDuplex()
{
    // The front is held until its back arrives with the even page.
    if (m_jobInfo.IsOddPage()) {
        KV_LOG(LOG_DEBUG, "Is odd page, do nothing.");
        return true;
    }
    // This is reached only on the even page, when both sides of the card have their ribbon
    // objects.
    if (m_jobInfo.IsBackToFront()) {
        KV_LOG(LOG_DEBUG, "Print back to front");
        return PrintBackToFront();
    }
    KV_LOG(LOG_DEBUG, "Print duplex normal");
    return PrintDuplexNormal();
}

// Both duplex orders succeed while sending nothing, unless a subclass overrides them.
bool CardPrinter::PrintBackToFront() { return true; }

bool CardPrinter::PrintDuplexNormal() { return true; }

bool CardPrinter::SetRibbon(xImage* page)
{
    RbnType* ribbon = CreateRibbon(page);
    if (ribbon == nullptr) return false;
    ribbon->SetJobInfo(m_jobInfo);
    ribbon->CreatePage();
    // The slot is chosen by the job's current side, so the job info for this page must already be
    // set.
    m_pRbnType[m_jobInfo.Side()] = ribbon;
    return true;
}

void CardPrinter::SetJobInfo(const JobInfo& jobInfo) { m_jobInfo = jobInfo; }

RbnType* CardPrinter::CreateRibbon(xImage* page)
{
    // The G470RW has one ribbon, whatever the job asks for.
    if (m_jobInfo.Printer() == MODEL_G470RW) {
        KV_LOG(LOG_DEBUG, "Create ribbon rw");
        return new RbnRW(m_jobInfo, page);
    }
    switch (m_jobInfo.Ribbon()) {
    case RBN_YMCK:
        KV_LOG(LOG_DEBUG, "Create ribbon ymck");
        return new RbnYMCK(m_jobInfo, page);
    case RBN_YMCK_HALF:
        KV_LOG(LOG_DEBUG, "Create ribbon ymck-half");
        return new RbnYMCKHalf(m_jobInfo, page);
    case RBN_YMCKO:
        KV_LOG(LOG_DEBUG, "Create ribbon ymcko");
        return new RbnYMCKO(m_jobInfo, page);
    case RBN_K_ONLY:
        KV_LOG(LOG_DEBUG, "Create ribbon K-Only");
        return new RbnK(m_jobInfo, page);
    case RBN_YMCKO_HALF:
        KV_LOG(LOG_DEBUG, "Create ribbon ymcko-half");
        return new RbnYMCKOHalf(m_jobInfo, page);
    default:
        // A null here makes SetRibbon fail, which leaves the page with its caller.
        KV_LOG(LOG_ERROR, "Create ribbon failed");
        return nullptr;
    }
}

void CardPrinter::SetRibbon(RbnType* ribbon)
{
    KV_LOG(LOG_DEBUG, "Set ribbon side is %d", m_jobInfo.Side());
    m_pRbnType[m_jobInfo.Side()] = ribbon;
}

// Fills the second slot of the current side, which Printer6900 uses for the rewritable part.
void CardPrinter::SetRibbon2(RbnType* ribbon) { m_pRbnType2[m_jobInfo.Side()] = ribbon; }

bool CardPrinter::HasInk(int side)
{
    return m_pRbnType[side] != nullptr && m_pRbnType[side]->SideVaild();
}

bool CardPrinter::SendPanels(RbnType* ribbon, int side)
{
    // A missing object is a failure here, unlike HasInk, which treats it as a blank side.
    if (ribbon == nullptr) return false;
    if (m_jobInfo.IsNeedSplit())
        return side == FRONT ? ribbon->SendSplitFirstPart() : ribbon->SendSplitSecondPart();
    return ribbon->SendOnePage();
}
