#include "Ribbon/RbnRW.h"

#include "Command/CmdHandler.h"
#include "Log/ILogManager.h"

RbnRW2::~RbnRW2() = default;

bool RbnRW2::PrintImage() { return true; }
bool RbnRW2::PrintErase() { return true; }
void RbnRW2::CreateEraseMask() {}
bool RbnRW2::LoadAndFormatMask(const std::string&, xImage* mask, unsigned, unsigned, int, int)
{
    return mask != nullptr;
}
