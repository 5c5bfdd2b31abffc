// Rewritable cards: the packed image and erase bitmaps of one side. RbnRW
// serves the G470RW, RbnRW2 the rewritable part of the DA6900.
#ifndef KV_RIBBON_RBNRW_H
#define KV_RIBBON_RBNRW_H

#include "Ribbon/RbnType.h"
#include "models.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Erase pattern of one side; each selects a mask file of the data folder.
enum rw_erasing_e {
    RW_ERASING_BLACK = 0,
    RW_ERASING_WHITE = 1,
    RW_ERASING_ISO = 2,
    RW_ERASING_AFNOR = 3,
    RW_ERASING_MAGNETIC = 4,
    RW_ERASING_CUSTOM = 5,
    RW_ERASING_CUSTOM_R = 6,
};

class RbnRW : public RbnType {
public:
    RbnRW(const JobInfo& info, xImage* page);
    ~RbnRW() override;

    void CreatePage() override;
    bool SendOnePage() override;
    virtual bool PrintImage();
    virtual bool PrintErase();
    virtual void CreateEraseMask();

    // The mask file name of a pattern; empty for a value outside the table.
    static std::string GetEraseMask(rw_erasing_e e);
    // Loads and fits the G470RW's erase mask into m_eraseMask.
    void FormatEraseMask(const std::string& path);

protected:
    // Panel height in dots: the card's at 300 dpi on both models.
    static constexpr unsigned PANEL_HEIGHT = CARD_300_DPI.height;

    // True for a 1-bit image of m_nWidth x PANEL_HEIGHT dots.
    bool FitsPanel(const xImage& image) const;
    // The erase mask that erases the whole panel; false when it cannot be made.
    bool CreateEraseAll();
    // Packs the page and the erase mask into m_imageBytes and m_eraseBytes.
    void ExtractPanels();
    // Bytes of one panel: (m_nWidth + 7) / 8 per row, PANEL_HEIGHT rows.
    size_t PanelBytes() const;

    xImage m_eraseMask;
    std::vector<unsigned char> m_imageBytes;
    std::vector<unsigned char> m_eraseBytes;
    int32_t m_nWidth;
};

class RbnRW2 : public RbnRW {
public:
    RbnRW2(const JobInfo& info, xImage* page) : RbnRW(info, page) {}
    ~RbnRW2() override;

    bool PrintImage() override;
    bool PrintErase() override;
    void CreateEraseMask() override;

    // Loads a mask file into mask and fits it to width x height as 8-bit grey.
    static bool LoadAndFormatMask(const std::string& path, xImage* mask, unsigned width,
                                  unsigned height, int dx, int dy);
};

#endif
