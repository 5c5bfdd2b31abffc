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

#endif
