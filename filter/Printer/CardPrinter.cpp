#include "Printer/CardPrinter.h"

#include "Log/ILogManager.h"

CardPrinter::CardPrinter(const JobInfo& jobInfo)
    : m_jobInfo(jobInfo), m_pRbnType{nullptr, nullptr}, m_pRbnType2{nullptr, nullptr}
{
}

CardPrinter::~CardPrinter()
{
    for (RbnType*& r : m_pRbnType) {
        delete r;
        r = nullptr;
    }
    for (RbnType*& r : m_pRbnType2) {
        delete r;
        r = nullptr;
    }
}

bool CardPrinter::Print() { return true; }
bool CardPrinter::PrintDuplex() { return true; }
bool CardPrinter::PrintBackToFront() { return true; }
bool CardPrinter::PrintDuplexNormal() { return true; }
bool CardPrinter::SetRibbon(xImage*) { return false; }
void CardPrinter::SetJobInfo(const JobInfo& jobInfo) { m_jobInfo = jobInfo; }
RbnType* CardPrinter::CreateRibbon(xImage*) { return nullptr; }
void CardPrinter::SetRibbon(RbnType* ribbon) { m_pRbnType[m_jobInfo.Side()] = ribbon; }
void CardPrinter::SetRibbon2(RbnType* ribbon) { m_pRbnType2[m_jobInfo.Side()] = ribbon; }
