#include "Ribbon/RbnK.h"

#include "Command/CmdHandler.h"
#include "Log/ILogManager.h"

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

    // Plane rows in memory; on every model but the V580 they run from the
    // card's bottom row up.
    const tagXRECT ink = m_K.GetValidRect(true);
    const int32_t planeHeight = static_cast<int32_t>(m_K.GetHeight());
    tagXRECT window;
    window.left = 0;
    window.right = static_cast<int32_t>(m_K.GetWidth());
    window.bottom = ink.bottom - ink.top + 1;
    window.top = m_jobInfo.Printer() == 580 ? ink.top : planeHeight - 1 - ink.bottom;
    return PrintK(window);
}
