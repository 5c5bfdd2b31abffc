// Page preparation of the DA6900.
#ifndef KV_RENDER_RENDER6900_H
#define KV_RENDER_RENDER6900_H

#include "Render/Render470RW.h"

class Render6900 : public Render470RW {
public:
    explicit Render6900(const JobInfo& jobInfo) : Render470RW(jobInfo) {}
    // Goes through Render470RW, which adds only a log line, so the page gets Render's shared
    // steps.
    void RenderPage(xImage* image) override;
};

#endif
