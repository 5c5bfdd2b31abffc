#include "Ribbon/RbnYMCKHalf.h"

#include "Command/CmdHandler.h"
#include "Log/ILogManager.h"

RbnYMCKHalf::~RbnYMCKHalf() = default;

bool RbnYMCKHalf::PrintYMC() { return true; }
