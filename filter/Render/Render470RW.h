// Page preparation of the G470RW.
#ifndef KV_RENDER_RENDER470RW_H
#define KV_RENDER_RENDER470RW_H

#include "Render/Render.h"

// Adds no step of its own to Render's; Render6900 derives from it, so both prepare pages alike.
class Render470RW : public Render {
public:
    explicit Render470RW(const JobInfo& jobInfo) : Render(jobInfo) {}
    void RenderPage(xImage* image) override;
};

#endif
