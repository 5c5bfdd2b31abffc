#include "Ribbon/RbnYMCKOHalf.h"

#include "Command/CmdHandler.h"
#include "Log/ILogManager.h"
#include "Ribbon/RbnYMCKHalf.h"

RbnYMCKOHalf::~RbnYMCKOHalf() = default;

// Colour panels of half the card's length, from the first inked row.
bool RbnYMCKOHalf::PrintYMC()
{
    const tagXRECT window = HalfCardWindow(pxImage, m_jobInfo.Printer());
    KV_LOG(LOG_DEBUG, "Rect left:%d, right: %d, top: %d, bottom: %d", window.left, window.right,
           window.top, window.bottom);
    return RbnType::PrintYMC(window);
}
