#include "Render/Render470.h"

#include "Log/ILogManager.h"

void Render470::RenderPage(xImage* image)
{
    Render::RenderPage(image);
}
