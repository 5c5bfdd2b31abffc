// Page preparation of the V580.
#ifndef KV_RENDER_RENDER580_H
#define KV_RENDER_RENDER580_H

#include "Render/Render.h"

class Render580 : public Render {
public:
    explicit Render580(const JobInfo& jobInfo) : Render(jobInfo) {}
    // Overrides only to log; a null page returns early inside the base steps.
    void RenderPage(xImage* image) override;
};

#endif
