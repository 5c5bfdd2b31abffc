// YMCKO ribbon with half-length colour panels.
#ifndef KV_RIBBON_RBNYMCKOHALF_H
#define KV_RIBBON_RBNYMCKOHALF_H

#include "Ribbon/RbnYMCKO.h"

// Only the colour panels shrink to HalfCardWindow; the black and overlay panels still go out
// whole.
class RbnYMCKOHalf : public RbnYMCKO {
public:
    RbnYMCKOHalf(const JobInfo& jobInfo, xImage* pxImage) : RbnYMCKO(jobInfo, pxImage) {}
    ~RbnYMCKOHalf() override;
    using RbnYMCKO::PrintYMC;
    bool PrintYMC() override;
};

#endif
