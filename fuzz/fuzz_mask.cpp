// Fuzz target: an arbitrary file as every mask bitmap a card reads (the
// black-area masks of the colour ribbons, the erase masks of the rewritable
// cards and the DA6900's colour clearing), through the model's printer
// object on a small page, up to the printer data it writes.
//
// Input: 18 choice bytes (model, job options, page size, in the order read
// below), then the mask file.
#include "fuzz_support.h"

#include "Image/ximage.h"
#include "Job/JobInfo.h"
#include "Printer/Printer470RW.h"
#include "Printer/Printer6900.h"
#include "Printer/PrinterG470C.h"
#include "Printer/PrinterV580.h"
#include "Ribbon/RbnRW.h"

#include <cups/cups.h>
#include <cups/ppd.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The job settings of the model's shipped PPD with the options marked.
void ReadSettings(JobInfo& info, int model, const std::string& options)
{
    ppd_file_t* ppd = ppdOpenFile(kvfuzz::Scratch::Get().PpdPath(model).c_str());
    KV_FUZZ_CHECK(ppd != nullptr, "no PPD for model %d", model);
    ppdMarkDefaults(ppd);
    cups_option_t* parsed = nullptr;
    int count = cupsParseOptions(options.c_str(), 0, &parsed);
    if (count > 0) cupsMarkOptions(ppd, count, parsed);
    cupsFreeOptions(count, parsed);
    info.Initialize(ppd, "1");
    ppdClose(ppd);
}

std::unique_ptr<CardPrinter> MakePrinter(int model, const JobInfo& info)
{
    switch (model) {
    case 471: return std::make_unique<Printer470RW>(info);
    case 580: return std::make_unique<PrinterV580>(info);
    case 6900: return std::make_unique<Printer6900>(info);
    default: return std::make_unique<PrinterG470C>(info);
    }
}

// A prepared page of w x h dots: a black bar, a colour ramp and white.
xImage* MakePage(unsigned w, unsigned h)
{
    std::vector<unsigned char> bits(static_cast<size_t>(w) * h * 3, 255);
    for (unsigned y = 0; y < h; ++y) {
        for (unsigned x = 0; x < w; ++x) {
            unsigned char* px = &bits[(static_cast<size_t>(y) * w + x) * 3];
            if (y < h / 4) {
                px[0] = px[1] = px[2] = 0;
            } else if (y < h / 2) {
                px[0] = static_cast<unsigned char>(x * 255 / w);
                px[1] = static_cast<unsigned char>(y * 255 / h);
                px[2] = 128;
            }
        }
    }
    return new xImage(bits.data(), w * 3, w, h, 24);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kvfuzz::Scratch& scratch = kvfuzz::Scratch::Get();
    kvfuzz::StartInputLog();

    kvfuzz::Choices c(data, size);
    static const int models[] = {470, 471, 580, 6900};
    static const char* const ribbons[] = {"0", "2", "4", "10", "13"};
    static const char* const colour[] = {"1", "2"};
    static const char* const mono[] = {"1", "2", "4"};
    const int model = c.Of(models);
    std::string options = "Bidi=0 CMS=0";
    options += " DualSidePrinting=" + std::to_string(c.Pick(2));
    options += std::string(" Rbn=") + c.Of(ribbons);
    options += " MonoPrint=" + std::to_string(c.Pick(2));
    options += " Rotation=" + std::to_string(c.Pick(4));
    options += " Halftone=" + std::to_string(c.Pick(3));
    options += std::string(" ResolutionColor=") + c.Of(colour);
    options += std::string(" ResolutionMono=") + c.Of(mono);
    const unsigned erase = c.Pick(6), eraseBack = c.Pick(7);
    options += " Erase=" + std::to_string(erase) + " EraseBack=" + std::to_string(eraseBack);
    options += " PrintArea=" + std::to_string(c.Pick(3));
    options += " PrintAreaB=" + std::to_string(c.Pick(3));
    const std::string nonErasable = std::to_string(c.Pick(31));
    const std::string erasable = std::to_string(c.Pick(31));
    const std::string hor = kvfuzz::OffsetChoice(c.Pick(61)), ver = kvfuzz::OffsetChoice(c.Pick(61));
    for (const char* side : {"", "B"}) {
        options += std::string(" MarginOfNonErasable") + side + "=" + nonErasable;
        options += std::string(" MarginOfErasable") + side + "=" + erasable;
        options += std::string(" HorOffsetOfErasable") + side + "=" + hor;
        options += std::string(" VerOffsetOfErasable") + side + "=" + ver;
    }
    const unsigned width = 8 + c.Pick(57), height = 8 + c.Pick(57);

    // The input is every mask the card reads.
    const std::string folder = scratch.DataFolder(model);
    std::vector<std::string> masks = {"kValid.bmp", "kValidR.bmp"};
    if (model == 471 || model == 6900) {
        masks.push_back(RbnRW::GetEraseMask(static_cast<rw_erasing_e>(erase)));
        masks.push_back(RbnRW::GetEraseMask(static_cast<rw_erasing_e>(eraseBack)));
    }
    for (const std::string& name : masks)
        KV_FUZZ_CHECK(kvfuzz::Scratch::WriteFile(folder + name, c.Rest(), c.RestSize()),
                      "cannot write %s", name.c_str());

    JobInfo info;
    ReadSettings(info, model, options);
    kvfuzz::OutputCapture out;
    std::unique_ptr<CardPrinter> printer = MakePrinter(model, info);
    // One card: a simplex job's page, or a duplex job's two.
    for (int page = 1; page <= (info.IsDuplex() ? 2 : 1); ++page) {
        info.SetPage(page);
        printer->SetJobInfo(info);
        xImage* image = MakePage(width, height);
        if (!printer->SetRibbon(image)) {
            delete image;
            break;
        }
        printer->Print();
    }
    printer.reset();
    out.Finish();
    kvfuzz::CheckPrinterData(out.Data(), out.Size(), model);
    return 0;
}
