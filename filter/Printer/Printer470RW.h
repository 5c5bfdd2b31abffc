// Card sequence of the G470RW.
#ifndef KV_PRINTER_PRINTER470RW_H
#define KV_PRINTER_PRINTER470RW_H

#include "Printer/CardPrinter.h"

class Printer470RW : public CardPrinter {
public:
    explicit Printer470RW(const JobInfo& jobInfo) : CardPrinter(jobInfo) {}
    bool PrintSimplex() override;

    // The nine rewritable settings commands; their results are ignored.
    void PrintSettings();
};

#endif
