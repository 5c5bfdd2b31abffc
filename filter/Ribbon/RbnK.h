// Black-only ribbon: the black panel over the inked band of rows.
#ifndef KV_RIBBON_RBNK_H
#define KV_RIBBON_RBNK_H

#include "Ribbon/RbnType.h"

class RbnK : public RbnType {
public:
    RbnK(const JobInfo& jobInfo, xImage* pxImage) : RbnType(jobInfo, pxImage) {}
    ~RbnK() override;
    void CreatePage() override;
    bool SendOnePage() override;
};

#endif
