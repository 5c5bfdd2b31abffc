#include "Render/Render580.h"

#include "Log/ILogManager.h"

void Render580::RenderPage(xImage* image)
{
    Render::RenderPage(image);
}
