#include "Ribbon/RbnK.h"

#include "Command/CmdHandler.h"
#include "Log/ILogManager.h"
#include "models.h"

RbnK::~RbnK() = default;

// The K-only ribbon has no colour panels: always the black-only path.
void RbnK::CreatePage()
{
    CreateMonoPage();
}

// The black panel covers only the band of rows that holds ink.
bool RbnK::SendOnePage()
{
    if (IsWhite(&m_K)) return true;

    // Plane rows in memory; where the planes hold the card's bottom row first
    // they run from the card's bottom row up.
    const tagXRECT ink = m_K.GetValidRect(true);
    const int32_t planeHeight = static_cast<int32_t>(m_K.GetHeight());
    tagXRECT window;
    window.left = 0;
    window.right = static_cast<int32_t>(m_K.GetWidth());
    window.bottom = ink.bottom - ink.top + 1;
    window.top = TopRowFirst(m_jobInfo.Printer()) ? ink.top : planeHeight - 1 - ink.bottom;
    return PrintK(window);
}
