#include "Ribbon/RbnYMCK.h"

#include "Command/CmdHandler.h"
#include "Log/ILogManager.h"

RbnYMCK::~RbnYMCK() = default;

bool RbnYMCK::SendOnePage() { return true; }
bool RbnYMCK::SendSplitFirstPart() { return true; }
bool RbnYMCK::SendSplitSecondPart() { return true; }
void RbnYMCK::CreateNormalPage() {}
