// Printer objects: one card of one model, its ribbon objects and its card
// sequence.
#ifndef KV_PRINTER_CARDPRINTER_H
#define KV_PRINTER_CARDPRINTER_H

#include "Image/ximage.h"
#include "Job/JobInfo.h"
#include "Ribbon/RbnType.h"

// Slots of the ribbon pointers.
enum {
    FRONT = 0,
    BACK = 1,
};

class CardPrinter {
public:
    explicit CardPrinter(const JobInfo& jobInfo);
    // Deletes the ribbon objects, and with them their page images.
    virtual ~CardPrinter();

    CardPrinter(const CardPrinter&) = delete;
    CardPrinter& operator=(const CardPrinter&) = delete;

    virtual bool Print();
    virtual bool PrintSimplex() = 0;
    virtual bool PrintDuplex();
    virtual bool PrintBackToFront();
    virtual bool PrintDuplexNormal();
    // Makes the ribbon object of the page's side, which then owns the page;
    // false when none was made (the page stays the caller's).
    virtual bool SetRibbon(xImage* page);

    void SetJobInfo(const JobInfo& jobInfo);
    RbnType* CreateRibbon(xImage* page);
    void SetRibbon(RbnType* ribbon);
    void SetRibbon2(RbnType* ribbon);

protected:
    // True when the side's colour object holds ink; a side without an object
    // has none.
    bool HasInk(int side);
    // The side's panels: the whole side, or in a split job the front's first
    // or the back's second part.
    bool SendPanels(RbnType* ribbon, int side);

    JobInfo m_jobInfo;
    RbnType* m_pRbnType[2];
    RbnType* m_pRbnType2[2];
};

#endif
