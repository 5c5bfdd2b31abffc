/*
 * Logs a line, then runs Render's shared preparation steps unchanged.
 */
#include "Render/Render470RW.h"

#include "Log/ILogManager.h"

void Render470RW::RenderPage(xImage* image)
{
    KV_LOG(LOG_DEBUG, "Render470RW render page");
    Render::RenderPage(image);
}
