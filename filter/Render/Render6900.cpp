#include "Render/Render6900.h"

#include "Log/ILogManager.h"

void Render6900::RenderPage(xImage* image)
{
    Render470RW::RenderPage(image);
}
