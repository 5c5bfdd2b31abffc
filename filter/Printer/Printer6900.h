// Card sequence of the DA6900: a colour part and a rewritable part per side.
#ifndef KV_PRINTER_PRINTER6900_H
#define KV_PRINTER_PRINTER6900_H

#include "Printer/CardPrinter.h"

class Printer6900 : public CardPrinter {
public:
    explicit Printer6900(const JobInfo& jobInfo) : CardPrinter(jobInfo) {}
    using CardPrinter::SetRibbon;
    bool SetRibbon(xImage* page) override;
    bool PrintSimplex() override;
    bool PrintDuplexNormal() override;

    // The rewritable settings between enter and leave; results ignored.
    void PrintSettings();
    bool PrintG470C();
    bool PrintRW();
    bool PrintG470CFront();
    bool PrintRWFront();
    bool PrintG470CBack();
    bool PrintRWBack();
};

#endif
