/*
 * Logs a line, then runs Render's shared steps, with no model-specific step.
 */
#include "Render/Render580.h"

#include "Log/ILogManager.h"

void Render580::RenderPage(xImage* image)
{
    KV_LOG(LOG_DEBUG, "Render580 render page");
    Render::RenderPage(image);
}
