#include "Ribbon/RbnType.h"

#include "Command/CmdHandler.h"
#include "Log/ILogManager.h"

RbnType::RbnType(const JobInfo& jobInfo, xImage* image) : pxImage(image), m_jobInfo(jobInfo) {}

RbnType::~RbnType()
{
    delete pxImage;
    pxImage = nullptr;
}

void RbnType::SetJobInfo(const JobInfo& jobInfo)
{
    m_jobInfo = jobInfo;
}

void RbnType::CreatePage() {}
bool RbnType::CombiMask(xImage*) { return true; }
bool RbnType::SendSplitFirstPart() { return true; }
bool RbnType::SendSplitSecondPart() { return true; }
void RbnType::CreateNormalPage() {}
void RbnType::CreateMonoPage() {}
bool RbnType::PrintK() { return true; }
bool RbnType::PrintK(const tagXRECT&) { return true; }
bool RbnType::PrintYMC() { return true; }
bool RbnType::PrintYMC(const tagXRECT&) { return true; }
bool RbnType::SideVaild() { return false; }
bool RbnType::IsWhite(xImage* plane) { return plane == nullptr || plane->IsEmpty(); }
bool RbnType::ExtractK(const char*) { return false; }
bool RbnType::YMCToOutputSize() { return false; }
bool RbnType::KToOutputSize() { return false; }
bool RbnType::ExtractYMC() { return false; }
