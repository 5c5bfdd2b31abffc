// YMCKO ribbon: the YMCK panels, then the clear overlay.
#ifndef KV_RIBBON_RBNYMCKO_H
#define KV_RIBBON_RBNYMCKO_H

#include "Ribbon/RbnType.h"

// Adds the overlay plane m_O, made by both page builders and sent last by PrintO.
class RbnYMCKO : public RbnType {
public:
    RbnYMCKO(const JobInfo& jobInfo, xImage* pxImage) : RbnType(jobInfo, pxImage) {}
    ~RbnYMCKO() override;
    bool CombiMask(xImage* mask) override;
    bool SendOnePage() override;
    bool SendSplitFirstPart() override;
    bool SendSplitSecondPart() override;
    void CreateNormalPage() override;
    void CreateMonoPage() override;
    virtual bool PrintO();

protected:
    // 8-bit, the card at 300 dpi, filled with one value until CombiMask clears the erase area.
    xImage m_O;
};

#endif
