// Page preparation: brings one raster page into the form the ribbon panels
// expect (byte order, portrait, card size, half turn, colour correction).
#ifndef KV_RENDER_RENDER_H
#define KV_RENDER_RENDER_H

#include "Image/ximage.h"
#include "Job/JobInfo.h"

#include <cstdint>

class Render {
public:
    explicit Render(const JobInfo& jobInfo);
    virtual ~Render();

    Render(const Render&) = delete;
    Render& operator=(const Render&) = delete;

    // Prepares the page in place; the page stays the caller's.
    virtual void RenderPage(xImage* image);

    xImage* ImageData() const { return m_pImage; }

protected:
    void ToVertical();
    void FormatInputSize();
    void Rotate180();
    void ColorTransform();

    JobInfo m_jobInfo;
    xImage* m_pImage;
    int32_t m_nStdWidth;
    int32_t m_nStdHeight;
};

#endif
