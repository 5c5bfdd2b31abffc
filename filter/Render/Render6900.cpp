#include "Render/Render6900.h"

#include "Log/ILogManager.h"

// The colour page keeps its top row first here; the card sequence reverses
// it once the erase area has been cleared.
void Render6900::RenderPage(xImage* image)
{
    KV_LOG(LOG_DEBUG, "Render6900 render page");
    Render470RW::RenderPage(image);
}
