// Test equipment for the printer objects: ribbon objects of the test's own,
// the printer object of a model, a run against the emulated printer, and
// PPDs that offer ribbon codes the shipped ones do not.
#ifndef KV_TESTS_PRINTER_HELPERS_H
#define KV_TESTS_PRINTER_HELPERS_H

#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Command/CmdHandler.h"
#include "Printer/CardPrinter.h"
#include "Printer/Printer470RW.h"
#include "Printer/Printer6900.h"
#include "Printer/PrinterG470C.h"
#include "Printer/PrinterV580.h"
#include "Ribbon/RbnType.h"
#include "kvemu.h"

namespace kvtest {

// A ribbon object whose ink is chosen by the test and whose side goes out as
// one recognisable panel: a 4 x 2 "name" panel, the G470RW's image and erase
// data, or a failure with nothing sent.
class FakeRibbon : public RbnType {
public:
    enum Send { Panel, RwData, Fail };

    FakeRibbon(const JobInfo& info, std::string name, bool ink, Send how = Panel,
               int* deaths = nullptr)
        : RbnType(info, nullptr), m_name(std::move(name)), m_how(how), m_deaths(deaths)
    {
        if (ink) {
            m_K.Create(4, 2, 8);
            m_K.GetBits()[1] = 255;
        }
    }
    ~FakeRibbon() override
    {
        if (m_deaths != nullptr) ++*m_deaths;
    }

    bool SendOnePage() override
    {
        ++sends;
        static const unsigned char panel[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        static const std::vector<unsigned char> rw(82296, 0x5A);
        switch (m_how) {
        case Panel:
            return wrColor(m_name.c_str(), 4, 2, 0, RBN_K_ONLY, panel, sizeof panel,
                           m_jobInfo.Bidirection(), PRINT_TYPE_DEFAULT, PRINT_SIDE_DEFAULT);
        case RwData:
            return wRWImageData(rw.data(), static_cast<int>(rw.size())) &&
                   wRWEraseImageData(rw.data(), static_cast<int>(rw.size()));
        case Fail:
            break;
        }
        return false;
    }

    int sends = 0;

private:
    std::string m_name;
    Send m_how;
    int* m_deaths;
};

inline std::unique_ptr<CardPrinter> MakePrinter(int model, const JobInfo& info)
{
    switch (model) {
    case 471:
        return std::make_unique<Printer470RW>(info);
    case 580:
        return std::make_unique<PrinterV580>(info);
    case 6900:
        return std::make_unique<Printer6900>(info);
    default:
        return std::make_unique<PrinterG470C>(info);
    }
}

struct Run {
    bool ok = false;
    kvemu::Result emu;
};

// Runs f with standard output and the back channel wired to an emulated
// printer of the model; the result is read after the link is down.
template <class F>
Run Emulate(int model, F f, const kvemu::Script& script = kvemu::Script())
{
    Run run;
    fflush(stdout);
    {
        kvemu::InProcessLink link(script, model);
        run.ok = f();
        run.emu = link.finish();
    }
    return run;
}

// The transcript with the acknowledgement read that must follow each
// binary command when the bidirectional option is on.
inline std::string WithAcks(const std::string& transcript)
{
    static const std::set<std::string> binary = {"FEED",   "REVERSE", "OUT",  "TRANSFER",
                                                 "CARDTYPE", "SETYMC", "SETK", "SETO",
                                                 "PANEL",  "RWENTER", "RWLEAVE"};
    std::istringstream in(transcript);
    std::string out, line;
    while (std::getline(in, line)) {
        out += line + "\n";
        if (binary.count(line.substr(0, line.find(' '))) != 0) out += "<- ack 8\n";
    }
    return out;
}

inline std::string Address(const void* p)
{
    char buf[32];
    snprintf(buf, sizeof buf, "%p", p);
    return buf;
}

// A PPD of the model that offers duplex, the bidirectional option and the
// ribbon codes 0, 1, 2, 4, 5, 10 and 13 (1 and 5 have no ribbon object),
// whatever the model's own PPD offers.
inline bool WriteRibbonPpd(const std::string& path, int model)
{
    std::ofstream f(path);
    f << "*PPD-Adobe: \"4.3\"\n"
         "*FormatVersion: \"4.3\"\n"
         "*FileVersion: \"1.0\"\n"
         "*LanguageVersion: English\n"
         "*LanguageEncoding: ISOLatin1\n"
         "*PCFileName: \"RIBBONS.PPD\"\n"
         "*Manufacturer: \"Korvan\"\n"
         "*Product: \"(Ribbons)\"\n"
         "*ModelName: \"Ribbons\"\n"
         "*ShortNickName: \"Ribbons\"\n"
         "*NickName: \"Ribbons\"\n"
      << "*cupsModelNumber: " << model << "\n"
      << "*OpenUI *DualSidePrinting/Card Sides: PickOne\n"
         "*DefaultDualSidePrinting: 0\n"
         "*DualSidePrinting 0/One side: \"0\"\n"
         "*DualSidePrinting 1/Both sides: \"1\"\n"
         "*CloseUI: *DualSidePrinting\n"
         "*OpenUI *Bidi/Wait for the Printer: PickOne\n"
         "*DefaultBidi: 0\n"
         "*Bidi 0/Off: \"0\"\n"
         "*Bidi 1/On: \"1\"\n"
         "*CloseUI: *Bidi\n"
         "*OpenUI *Rbn/Ribbon: PickOne\n"
         "*DefaultRbn: 4\n";
    for (int code : {0, 1, 2, 4, 5, 10, 13})
        f << "*Rbn " << code << "/Code " << code << ": \"" << code << "\"\n";
    f << "*CloseUI: *Rbn\n";
    return static_cast<bool>(f);
}

}  // namespace kvtest

#endif
