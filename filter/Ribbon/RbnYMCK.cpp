#include "Ribbon/RbnYMCK.h"

#include "Command/CmdHandler.h"
#include "Log/ILogManager.h"

RbnYMCK::~RbnYMCK() = default;

bool RbnYMCK::SendOnePage()
{
    if (m_jobInfo.IsMonoPrint()) return PrintK();
    return PrintYMC() && PrintK();
}

bool RbnYMCK::SendSplitFirstPart()
{
    return PrintYMC();
}

bool RbnYMCK::SendSplitSecondPart()
{
    return PrintK();
}

// The black plane is taken from the page at its prepared size, before the
// page is brought to the colour panels' size.
void RbnYMCK::CreateNormalPage()
{
    ExtractK(m_jobInfo.KValidMaskPath().c_str());
    YMCToOutputSize();
    KToOutputSize();
    ExtractYMC();
}
