// Page preparation of the G470C.
#ifndef KV_RENDER_RENDER470_H
#define KV_RENDER_RENDER470_H

#include "Render/Render.h"

class Render470 : public Render {
public:
    explicit Render470(const JobInfo& jobInfo) : Render(jobInfo) {}
    // Runs Render's shared steps, then flips the rows vertically unless TopRowFirst says the
    // printer takes its top row first.
    void RenderPage(xImage* image) override;
};

#endif
