#include "Printer/PrinterV580.h"

#include "Command/CmdHandler.h"
#include "Log/ILogManager.h"

bool PrinterV580::PrintSimplex() { return true; }
bool PrinterV580::PrintDuplexNormal() { return true; }
