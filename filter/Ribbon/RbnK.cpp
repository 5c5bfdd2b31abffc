#include "Ribbon/RbnK.h"

#include "Command/CmdHandler.h"
#include "Log/ILogManager.h"

RbnK::~RbnK() = default;

void RbnK::CreatePage() { CreateMonoPage(); }
bool RbnK::SendOnePage() { return true; }
