// Card sequence of the G470C.
#ifndef KV_PRINTER_PRINTERG470C_H
#define KV_PRINTER_PRINTERG470C_H

#include "Printer/CardPrinter.h"

// Only the two card sequences are its own; duplex routing and ribbon setup come from CardPrinter.
class PrinterG470C : public CardPrinter {
public:
    explicit PrinterG470C(const JobInfo& jobInfo) : CardPrinter(jobInfo) {}
    bool PrintSimplex() override;
    bool PrintDuplexNormal() override;
};

#endif
