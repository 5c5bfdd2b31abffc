// Settings of one job, read from the queue's PPD, plus the current page.
#ifndef KV_JOB_JOBINFO_H
#define KV_JOB_JOBINFO_H

#include <cups/ppd.h>
#include <cups/raster.h>

#include <cstdint>
#include <string>

// Values of the "Rotation" option.
enum {
    ROTATE_NONE = 0,
    ROTATE_FRONT = 1,
    ROTATE_BACK = 2,
    ROTATE_BOTH = 3,
};

// Values of the "Halftone" option.
enum {
    HALFTONE_DIFFUSION = 0,
    HALFTONE_ORDERED = 1,
    HALFTONE_THRESHOLD = 2,
};

// Values of the DA6900's "PrintArea" and "PrintAreaB" options.
enum {
    PRINT_AREA_BOTH = 0,
    PRINT_AREA_COLOR = 1,
    PRINT_AREA_RW = 2,
};

class JobInfo {
public:
    JobInfo();
    JobInfo(ppd_file_t* ppd, const char* jobId);
    JobInfo(const JobInfo&) = default;
    JobInfo& operator=(const JobInfo&) = default;
    ~JobInfo() = default;

    // Number at the start of the code of the marked (else default) choice of
    // the option; -1 when the PPD has neither.
    static int GetOptionChoiceIndex(const char* keyword, ppd_file_t* ppd);

    void Initialize(ppd_file_t* ppd, const char* jobId);
    void SetPage(int page) { this->page = page; }
    void SetHeader(cups_page_header2_t* header) { pageHeader = header; }

    int ID() const { return jobId; }
    int Printer() const { return printer; }
    int Rotate() const { return rotate; }
    bool IsSimplex() const { return duplex == 0; }
    bool IsDuplex() const { return duplex != 0; }
    int CurrentPage() const { return page; }
    bool IsOddPage() const { return page % 2 != 0; }
    bool IsEvenPage() const { return page % 2 == 0; }
    int Side() const { return (IsDuplex() && IsEvenPage()) ? 1 : 0; }
    bool IsCardEndPage() const { return IsSimplex() || IsEvenPage(); }
    bool NeedRotate() const;
    int Ribbon() const { return rbnType; }
    int DpiModeColor() const { return dpiModeColor; }
    int DpiModeMono() const { return dpiModeMono; }
    unsigned ResColorX() const { return HWResColor[0]; }
    unsigned ResColorY() const { return HWResColor[1]; }
    unsigned ResMonoX() const { return HWResMono[0]; }
    unsigned ResMonoY() const { return HWResMono[1]; }
    bool UsedCMS() const { return cms; }
    bool Bidirection() const { return bidi; }
    bool IsMonoPrint() const { return MonoPrint; }
    int Halftone() const { return rwHalftone; }
    bool IsNeedSplit() const { return split; }
    int CardType() const { return cardType; }
    bool IsFrontToBack() const { return false; }
    bool IsBackToFront() const { return false; }
    int RWCardType() const { return rwCardType; }
    int RWCardInput() const { return rwCardInput; }
    int RWCardOutput() const { return rwCardOutput; }
    int RWPrtTemp() const { return rwPtrTemp; }
    int RWSpeed() const { return rwSpeed; }
    int RWEraseTemp() const { return rwEraseTemp; }
    int RWErasing() const { return rwErasing[Side()]; }
    int DA6900PrintArea() const { return da6900PrintArea; }
    int DA6900PrintAreaB() const { return da6900PrintAreaB; }
    int DA6900MarginOfNonErasable() const { return da6900MarginOfNonErasable[Side()]; }
    int DA6900MarginOfErasable() const { return da6900MarginOfErasable[Side()]; }
    int DA6900HorOffsetOfErasable() const { return da6900HorOffsetOfErasable[Side()]; }
    int DA6900VerOffsetOfErasable() const { return da6900VerOffsetOfErasable[Side()]; }

    // Sizes in dots: the card at the raster's own resolution, and the panels.
    int StdInputWidth() const;
    int StdInputHeight() const;
    int OutputColorWidth() const;
    int OutputColorHeight() const;
    int OutputMonoWidth() const;
    int OutputMonoHeight() const;

    // The model's data folder, and the black-area mask of the current side.
    std::string ConfigFolder() const;
    std::string KValidMaskPath() const;

    // Tests only: put the data folders below another root, e.g. "/tmp/x".
    static void SetConfigRoot(const std::string& root);

private:
    int PanelWidth(unsigned resX) const;
    int PanelHeight(unsigned resY) const;

    cups_page_header2_t* pageHeader;
    int jobId;
    int duplex;
    int rotate;
    int printer;
    int dpiModeColor;
    int dpiModeMono;
    uint32_t HWResColor[2];
    uint32_t HWResMono[2];
    int rbnType;
    int page;
    bool split;
    int cardType;
    bool cms;
    bool bidi;
    bool MonoPrint;
    int rwHalftone;
    std::string kValidMask[2];
    int rwCardType;
    int rwCardInput;
    int rwCardOutput;
    int rwPtrTemp;
    int rwSpeed;
    int rwEraseTemp;
    int rwErasing[2];
    int da6900PrintArea;
    int da6900PrintAreaB;
    int da6900MarginOfNonErasable[2];
    int da6900MarginOfErasable[2];
    int da6900HorOffsetOfErasable[2];
    int da6900VerOffsetOfErasable[2];

    static std::string s_configRoot;
};

#endif
