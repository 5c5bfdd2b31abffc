#include "Printer/Printer470RW.h"

#include "Command/CmdHandler.h"
#include "Log/ILogManager.h"

bool Printer470RW::PrintSimplex() { return true; }
void Printer470RW::PrintSettings() {}
