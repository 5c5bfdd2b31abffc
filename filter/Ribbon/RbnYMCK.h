// YMCK ribbon: yellow, magenta and cyan panels, then black.
#ifndef KV_RIBBON_RBNYMCK_H
#define KV_RIBBON_RBNYMCK_H

#include "Ribbon/RbnType.h"

class RbnYMCK : public RbnType {
public:
    RbnYMCK(const JobInfo& jobInfo, xImage* pxImage) : RbnType(jobInfo, pxImage) {}
    ~RbnYMCK() override;
    bool SendOnePage() override;
    bool SendSplitFirstPart() override;
    bool SendSplitSecondPart() override;
    void CreateNormalPage() override;
};

#endif
