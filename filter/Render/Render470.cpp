#include "Render/Render470.h"

#include "Log/ILogManager.h"
#include "models.h"

void Render470::RenderPage(xImage* image)
{
    KV_LOG(LOG_DEBUG, "Render470 render page");
    if (image == nullptr) return;
    Render::RenderPage(image);
    // The G470C takes its panels bottom row first, as a BMP file holds them.
    if (TopRowFirst(m_jobInfo.Printer())) return;
    KV_LOG(LOG_DEBUG, "Printer is G470C, need to filp vertical");
    m_pImage->FlipVertical();
}
