// Fuzz target: arbitrary PPD text and job options through the job settings,
// and every question the filter asks of them.
//
// Input: the PPD text, a zero byte, the job's options in CUPS syntax, a
// zero byte, the job-id text, a zero byte, then 16 bytes of page header:
// HWResolution x and y, cupsWidth and cupsHeight, 32-bit little-endian.
#include "fuzz_support.h"

#include "Job/JobInfo.h"

#include <cups/cups.h>
#include <cups/ppd.h>

#include <cstring>
#include <string>

namespace {

// The next zero-ended piece of the input; the last one may lack its zero.
std::string Piece(const uint8_t*& p, const uint8_t* end)
{
    const uint8_t* zero = static_cast<const uint8_t*>(memchr(p, 0, static_cast<size_t>(end - p)));
    const uint8_t* stop = zero ? zero : end;
    std::string s(reinterpret_cast<const char*>(p), static_cast<size_t>(stop - p));
    p = zero ? zero + 1 : end;
    return s;
}

uint32_t Le32(const uint8_t*& p, const uint8_t* end)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i, ++p)
        if (p < end) v |= static_cast<uint32_t>(*p) << (8 * i);
    return v;
}

bool In(int v, int lo, int hi) { return v >= lo && v <= hi; }

void CheckSettings(const JobInfo& info)
{
    const int model = info.Printer();
    KV_FUZZ_CHECK(model == 470 || model == 471 || model == 580 || model == 6900,
                  "model code %d", model);
    KV_FUZZ_CHECK(In(info.Rotate(), 0, 3), "rotation %d", info.Rotate());
    KV_FUZZ_CHECK(In(info.Ribbon(), 0, 23), "ribbon %d", info.Ribbon());
    KV_FUZZ_CHECK(In(info.Halftone(), 0, 2), "halftone %d", info.Halftone());
    KV_FUZZ_CHECK(In(info.RWCardType(), 0, 5) && In(info.RWCardInput(), 0, 2) &&
                      In(info.RWCardOutput(), 0, 1),
                  "card type %d, input %d, output %d", info.RWCardType(), info.RWCardInput(),
                  info.RWCardOutput());
    KV_FUZZ_CHECK(In(info.RWPrtTemp(), 0, 20) && In(info.RWSpeed(), 0, 20) &&
                      In(info.RWEraseTemp(), 0, 20),
                  "temperature %d, speed %d, erasing %d", info.RWPrtTemp(), info.RWSpeed(),
                  info.RWEraseTemp());
    KV_FUZZ_CHECK(In(info.DA6900PrintArea(), 0, 2) && In(info.DA6900PrintAreaB(), 0, 2),
                  "print areas %d, %d", info.DA6900PrintArea(), info.DA6900PrintAreaB());
    KV_FUZZ_CHECK(!info.IsNeedSplit() && info.CardType() == 0, "split or card type set");

    if (model == 471) return;  // no resolutions: the rewritable panel has its own size
    const int colourW = info.OutputColorWidth(), colourH = info.OutputColorHeight();
    const int monoW = info.OutputMonoWidth(), monoH = info.OutputMonoHeight();
    if (model == 580) {
        KV_FUZZ_CHECK(colourW == 1324 && colourH == 2112 && monoW == 1324 && monoH == 2112,
                      "V580 panels %d x %d, %d x %d", colourW, colourH, monoW, monoH);
        return;
    }
    KV_FUZZ_CHECK(colourW == 656 && (colourH == 1016 || colourH == 2032),
                  "colour panel %d x %d", colourW, colourH);
    KV_FUZZ_CHECK(monoW == 656 && monoH % 1016 == 0 && In(monoH / 1016, 1, 4),
                  "black panel %d x %d", monoW, monoH);
}

void CheckPage(const JobInfo& info)
{
    const int side = info.Side();
    KV_FUZZ_CHECK(side == 0 || side == 1, "side %d", side);
    KV_FUZZ_CHECK(side == 0 || info.IsDuplex(), "a back side in a simplex job");
    KV_FUZZ_CHECK(info.IsCardEndPage() == (info.IsSimplex() || info.IsEvenPage()),
                  "card end of page %d", info.CurrentPage());
    KV_FUZZ_CHECK(!info.NeedRotate() || info.Rotate() != ROTATE_NONE,
                  "page %d turned in a job that asks for no turn", info.CurrentPage());
    KV_FUZZ_CHECK(In(info.RWErasing(), 0, side == 0 ? 5 : 6), "erase pattern %d of side %d",
                  info.RWErasing(), side);
    KV_FUZZ_CHECK(In(info.DA6900MarginOfNonErasable(), 0, 30) &&
                      In(info.DA6900MarginOfErasable(), 0, 30),
                  "margins %d, %d", info.DA6900MarginOfNonErasable(),
                  info.DA6900MarginOfErasable());
    KV_FUZZ_CHECK(In(info.DA6900HorOffsetOfErasable(), -30, 30) &&
                      In(info.DA6900VerOffsetOfErasable(), -30, 30),
                  "offsets %d, %d", info.DA6900HorOffsetOfErasable(),
                  info.DA6900VerOffsetOfErasable());
    // Sizes in dots are never negative, whatever the page header says.
    KV_FUZZ_CHECK(info.StdInputWidth() >= 0 && info.StdInputHeight() >= 0,
                  "standard input %d x %d", info.StdInputWidth(), info.StdInputHeight());

    const std::string folder = info.ConfigFolder();
    const std::string mask = info.KValidMaskPath();
    KV_FUZZ_CHECK(!folder.empty() && folder.back() == '/', "data folder \"%s\"", folder.c_str());
    KV_FUZZ_CHECK(mask == folder + (side == 0 ? "kValid.bmp" : "kValidR.bmp"), "mask \"%s\"",
                  mask.c_str());
}

}  // namespace

// libcups 2.4 loses the first copy of a keyword that a malformed PPD repeats
// (a strdup in ppdOpen) when it then gives up on the file: not the filter's.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:_ppdOpen\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kvfuzz::StartInputLog();

    const uint8_t* p = data;
    const uint8_t* end = data + size;
    std::string ppdText = Piece(p, end);
    std::string options = Piece(p, end);
    std::string jobId = Piece(p, end);
    cups_page_header2_t header;
    memset(&header, 0, sizeof header);
    header.HWResolution[0] = Le32(p, end);
    header.HWResolution[1] = Le32(p, end);
    header.cupsWidth = Le32(p, end);
    header.cupsHeight = Le32(p, end);

    // Read from a file by name, as the job driver reads the queue's PPD.
    const std::string path = kvfuzz::Scratch::Get().Root() + "/fuzz.ppd";
    KV_FUZZ_CHECK(kvfuzz::Scratch::WriteFile(path, reinterpret_cast<const uint8_t*>(ppdText.data()),
                                             ppdText.size()),
                  "cannot write %s", path.c_str());
    ppd_file_t* ppd = ppdOpenFile(path.c_str());

    JobInfo info;
    if (ppd != nullptr) {
        ppdMarkDefaults(ppd);
        cups_option_t* parsed = nullptr;
        int count = cupsParseOptions(options.c_str(), 0, &parsed);
        if (count > 0) cupsMarkOptions(ppd, count, parsed);
        cupsFreeOptions(count, parsed);
    }
    // The job driver never gets this far without a PPD; the settings must
    // hold all the same.
    info.Initialize(ppd, jobId.c_str());
    if (ppd != nullptr) ppdClose(ppd);

    CheckSettings(info);
    info.SetHeader(&header);
    for (int page = 1; page <= 4; ++page) {
        info.SetPage(page);
        CheckPage(info);
    }
    return 0;
}
