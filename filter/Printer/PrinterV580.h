// Card sequence of the V580.
#ifndef KV_PRINTER_PRINTERV580_H
#define KV_PRINTER_PRINTERV580_H

#include "Printer/CardPrinter.h"

// Overrides only the simplex and normal-duplex sequences; everything else is CardPrinter's.
class PrinterV580 : public CardPrinter {
public:
    explicit PrinterV580(const JobInfo& jobInfo) : CardPrinter(jobInfo) {}
    bool PrintSimplex() override;
    bool PrintDuplexNormal() override;
};

#endif
