#include "Ribbon/RbnRW.h"

#include "Command/CmdHandler.h"
#include "Log/ILogManager.h"

RbnRW::RbnRW(const JobInfo& info, xImage* page)
    : RbnType(info, page), m_nWidth(info.Printer() == 6900 ? 656 : 648)
{
}

RbnRW::~RbnRW() = default;

void RbnRW::CreatePage() {}
bool RbnRW::SendOnePage() { return true; }
bool RbnRW::PrintImage() { return true; }
bool RbnRW::PrintErase() { return true; }
void RbnRW::CreateEraseMask() {}
std::string RbnRW::GetEraseMask(rw_erasing_e) { return std::string(); }
void RbnRW::FormatEraseMask(const std::string&) {}
