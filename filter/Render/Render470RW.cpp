#include "Render/Render470RW.h"

#include "Log/ILogManager.h"

void Render470RW::RenderPage(xImage* image)
{
    Render::RenderPage(image);
}
