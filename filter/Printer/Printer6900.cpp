#include "Printer/Printer6900.h"

#include "Command/CmdHandler.h"
#include "Log/ILogManager.h"

bool Printer6900::SetRibbon(xImage*) { return false; }
bool Printer6900::PrintSimplex() { return true; }
bool Printer6900::PrintDuplexNormal() { return true; }
void Printer6900::PrintSettings() {}
bool Printer6900::PrintG470C() { return true; }
bool Printer6900::PrintRW() { return true; }
bool Printer6900::PrintG470CFront() { return true; }
bool Printer6900::PrintRWFront() { return true; }
bool Printer6900::PrintG470CBack() { return true; }
bool Printer6900::PrintRWBack() { return true; }
