#include "Printer/PrinterG470C.h"

#include "Command/CmdHandler.h"
#include "Log/ILogManager.h"

bool PrinterG470C::PrintSimplex() { return true; }
bool PrinterG470C::PrintDuplexNormal() { return true; }
