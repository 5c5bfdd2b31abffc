#include "Ribbon/RbnYMCKOHalf.h"

#include "Command/CmdHandler.h"
#include "Log/ILogManager.h"

RbnYMCKOHalf::~RbnYMCKOHalf() = default;

bool RbnYMCKOHalf::PrintYMC() { return true; }
