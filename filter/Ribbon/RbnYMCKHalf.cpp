#include "Ribbon/RbnYMCKHalf.h"

#include "Command/CmdHandler.h"
#include "Log/ILogManager.h"
#include "models.h"

RbnYMCKHalf::~RbnYMCKHalf() = default;

// Colour panels of half the card's length, from the first inked row.
bool RbnYMCKHalf::PrintYMC()
{
    const tagXRECT window = HalfCardWindow(pxImage, m_jobInfo.Printer());
    KV_LOG(LOG_DEBUG, "Rect left:%d, right: %d, top: %d, bottom: %d", window.left, window.right,
           window.top, window.bottom);
    return RbnType::PrintYMC(window);
}

tagXRECT HalfCardWindow(const xImage* page, int model)
{
    tagXRECT ink = {0, 0, 0, 0};
    int32_t height = 0;
    tagXRECT window = {0, 0, 0, 0};
    if (page != nullptr) {
        ink = page->GetValidRect(false);
        height = static_cast<int32_t>(page->GetHeight());
        window.right = static_cast<int32_t>(page->GetWidth());
    }
    // A page without ink reports top H - 1 and bottom 0; its band then
    // compares as a large unsigned number and the window is half the card.
    // No colour panel is sent for it.
    const uint32_t band = static_cast<uint32_t>(ink.bottom - ink.top + 1);
    const uint32_t half = static_cast<uint32_t>(height) / 2;
    window.bottom = static_cast<int32_t>(band < half ? band : half);
    window.top = TopRowFirst(model) ? ink.top : height - 1 - ink.bottom;
    return window;
}
