#include "Render/Render.h"

#include "Log/ILogManager.h"

#include <string>

Render::Render(const JobInfo& jobInfo)
    : m_jobInfo(jobInfo), m_pImage(nullptr), m_nStdWidth(jobInfo.StdInputWidth()),
      m_nStdHeight(jobInfo.StdInputHeight())
{
    KV_LOG(LOG_DEBUG, "std Width:%d, std Height:%d.", m_nStdWidth, m_nStdHeight);
}

Render::~Render() = default;

// Every step works on the page as the step before left it; a step that the
// image refuses leaves the page as it was, and the page prints all the same.
void Render::RenderPage(xImage* image)
{
    if (image == nullptr) return;
    m_pImage = image;
    // CUPS delivers R, G, B; the image library and the panels want B, G, R.
    // Grey pages are refused here and stay as they are.
    m_pImage->ConvertRgbAndBgr();
    ToVertical();
    FormatInputSize();
    Rotate180();
    ColorTransform();
}

void Render::ToVertical()
{
    if (m_pImage == nullptr) return;
    const int width = static_cast<int>(m_pImage->GetWidth());
    const int height = static_cast<int>(m_pImage->GetHeight());
    if (width <= height) return;
    KV_LOG(LOG_DEBUG, "Image width(%d) > height(%d), need to rotate", width, height);
    m_pImage->Rotate(-90.0);
}

void Render::FormatInputSize()
{
    if (m_pImage == nullptr) return;
    const int width = static_cast<int>(m_pImage->GetWidth());
    const int height = static_cast<int>(m_pImage->GetHeight());
    if (width == m_nStdWidth && height == m_nStdHeight) return;
    KV_LOG(LOG_DEBUG, "Not standard image width:%d, height:%d.", width, height);
    // Cut what overhangs and pad what is missing with white, both centred.
    m_pImage->CenFormat(m_nStdWidth, m_nStdHeight);
}

void Render::Rotate180()
{
    if (m_pImage == nullptr || !m_jobInfo.NeedRotate()) return;
    KV_LOG(LOG_DEBUG, "Side: %d, page: %d, Rotate 180 degree", m_jobInfo.Side(),
           m_jobInfo.CurrentPage());
    m_pImage->Rotate(180.0);
}

void Render::ColorTransform()
{
    if (m_pImage == nullptr || !m_jobInfo.UsedCMS()) return;
    const std::string folder = m_jobInfo.ConfigFolder();
    const std::string pathIn = folder + "sRGB.icc";
    const std::string pathOut = folder + "cms.icc";
    KV_LOG(LOG_DEBUG, "Use cms pathIn:%s, pathOut:%s", pathIn.c_str(), pathOut.c_str());
    // A missing or unusable profile is logged by the image; the page then
    // prints uncorrected.
    m_pImage->ColorTransform(pathIn.c_str(), pathOut.c_str());
}
