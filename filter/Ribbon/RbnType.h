// Ribbon objects: the ink planes of one card side and their panels.
#ifndef KV_RIBBON_RBNTYPE_H
#define KV_RIBBON_RBNTYPE_H

#include "Image/ximage.h"
#include "Job/JobInfo.h"

#include <string>

class RbnType {
public:
    // Takes ownership of the page.
    RbnType(const JobInfo& jobInfo, xImage* pxImage);
    virtual ~RbnType();

    RbnType(const RbnType&) = delete;
    RbnType& operator=(const RbnType&) = delete;

    void SetJobInfo(const JobInfo& jobInfo);

    // Makes the planes.
    virtual void CreatePage();
    // Clears the overlay over the DA6900's erase area; true when nothing is to be done.
    virtual bool CombiMask(xImage* mask);
    // Sends every panel of the side.
    virtual bool SendOnePage() = 0;
    virtual bool SendSplitFirstPart();
    virtual bool SendSplitSecondPart();
    virtual void CreateNormalPage();
    virtual void CreateMonoPage();
    virtual bool PrintK();
    virtual bool PrintK(const tagXRECT& rect);
    virtual bool PrintYMC();
    virtual bool PrintYMC(const tagXRECT& rect);

    // True when any of the yellow, magenta, cyan and black planes has ink.
    bool SideVaild();
    // True for a null or empty plane, or one whose bytes are all 0.
    static bool IsWhite(xImage* plane);

    bool ExtractK(const char* maskPath);
    bool YMCToOutputSize();
    bool KToOutputSize();
    bool ExtractYMC();

protected:
    // Loads a BMP mask file; a picture too large to handle counts as
    // unreadable. kind names the mask in the log.
    static bool LoadMaskFile(const std::string& path, xImage* mask, const char* kind);

    xImage* pxImage;
    xImage m_Y;
    xImage m_M;
    xImage m_C;
    xImage m_K;
    JobInfo m_jobInfo;
};

#endif
