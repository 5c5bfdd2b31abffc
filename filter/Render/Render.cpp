#include "Render/Render.h"

#include "Log/ILogManager.h"

Render::Render(const JobInfo& jobInfo)
    : m_jobInfo(jobInfo), m_pImage(nullptr), m_nStdWidth(jobInfo.StdInputWidth()),
      m_nStdHeight(jobInfo.StdInputHeight())
{
}

Render::~Render() = default;

void Render::RenderPage(xImage* image)
{
    m_pImage = image;
}

void Render::ToVertical() {}
void Render::FormatInputSize() {}
void Render::Rotate180() {}
void Render::ColorTransform() {}
