#include "Ribbon/RbnYMCKO.h"

#include "Command/CmdHandler.h"
#include "Log/ILogManager.h"

RbnYMCKO::~RbnYMCKO() = default;

bool RbnYMCKO::CombiMask(xImage*) { return true; }
bool RbnYMCKO::SendOnePage() { return true; }
bool RbnYMCKO::SendSplitFirstPart() { return true; }
bool RbnYMCKO::SendSplitSecondPart() { return true; }
void RbnYMCKO::CreateNormalPage() {}
void RbnYMCKO::CreateMonoPage() {}
bool RbnYMCKO::PrintO() { return true; }
