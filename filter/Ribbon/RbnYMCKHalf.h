// YMCK ribbon with half-length colour panels.
#ifndef KV_RIBBON_RBNYMCKHALF_H
#define KV_RIBBON_RBNYMCKHALF_H

#include "Ribbon/RbnYMCK.h"

class RbnYMCKHalf : public RbnYMCK {
public:
    RbnYMCKHalf(const JobInfo& jobInfo, xImage* pxImage) : RbnYMCK(jobInfo, pxImage) {}
    ~RbnYMCKHalf() override;
    using RbnYMCK::PrintYMC;
    bool PrintYMC() override;
};

// The window of the half-length colour panels over a page, {x, y, width,
// height} with y counted from the card's top: from the first row that holds
// anything but white, at most half the card long. model is the job's model
// code, which gives the page's row order (TopRowFirst). Shared by both half
// ribbons.
tagXRECT HalfCardWindow(const xImage* page, int model);

#endif
