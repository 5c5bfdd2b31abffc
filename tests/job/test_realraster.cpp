// The filter on real raster made by the cups-filters programs from the
// sample pictures, one run per shipped PPD: by hand and through cupsfilter.
// These tests take whatever the installed cupsfilter, cups-filters and
// Ghostscript make, so they check what the card must show, never digests:
// the commands and the job's settings, each panel decoded at its size, and
// the colours of the printed card at known places of the picture.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <ostream>

#include "FilterRun.h"
#include "kvemu.h"
#include "real_raster.h"

using namespace kvtest;

namespace {

struct RealCase {
    const char* ppd;
    const char* picture;
    const char* options;
    int printer;
    int dpi, width, height;
    std::vector<std::string> settings;  // job-settings lines the options must give
    std::string card;                   // the commands of the printed card
};

void PrintTo(const RealCase& c, std::ostream* os) { *os << c.ppd; }

const RealCase kCases[] = {
    {"korvan-g470c.ppd", "card-g470c.png", "Rbn=10 ResolutionMono=4 Rotation=3", 470, 300, 656, 1016,
     {"rbnType idx:10, rbnType:10", "ResolutionMono idx:4, HWResMono[0]:300, HWResMono[1]:1200",
      "dpiModeColor :1, dpiModeMono: 4", "Rotation idx:3, rotate:3"},
     "FEED SETK PANEL:Black OUT"},
    {"korvan-g470rw.ppd", "card-g470rw.png", "CardInput=2 Erase=5 PrintTemp=15 DualSidePrinting=1", 471, 300, 648,
     1016,
     {"Card Input idx:2, rwCardInput:2", "RW erasing front idx:5, rwErasing:5",
      "Printing Temperature idx:15, rwPtrTemp:15", "DualSidePrinting idx:0, duplex:0"},
     "RWCARDTYPE RWINPUT RWOUTPUT RWPRINTTEMP RWCONTRAST RWSPEED RWERASETEMP RWSERIALSTART RWSURFACE RWIMAGE "
     "RWERASE RWCARDOUT"},
    {"korvan-v580.ppd", "card-v580.png", "Rbn=Bogus MonoPrint=1 NoSuchOption=1", 580, 600, 1324, 2112,
     {"rbnType idx:4, rbnType:4", "Monochrome Print idx:1, MonoPrint:1",
      "ResolutionColor idx:-1, HWResColor[0]:600, HWResColor[1]:600"},
     "FEED CARDTYPE PANEL:Black TRANSFER OUT CARDTYPE"},
    {"korvan-da6900.ppd", "card-landscape.png", "HorOffsetOfErasable=Minus30 VerOffsetOfErasableB=Plus30 EraseBack=6",
     6900, 300, 656, 1016,
     {"HorOffsetOfErasable front idx:0, da6900HorOffsetOfErasable:-30",
      "VerOffsetOfErasable back idx:60, da6900VerOffsetOfErasable:30", "RW erasing back idx:6, rwErasingR:6"},
     "FEED SETYMC PANEL:Yellow PANEL:Magenta PANEL:Cyan SETK PANEL:Black SETO PANEL:OverCort RWENTER RWCARDTYPE "
     "RWPRINTTEMP RWCONTRAST RWSPEED RWERASETEMP RWLEAVE PANEL:WrBitMap PANEL:ErBitMap OUT"},
};

std::string Ppd(const RealCase& c) { return std::string(KV_PPD_DIR) + "/" + c.ppd; }
std::string Picture(const RealCase& c) { return std::string(KV_SAMPLES_DIR) + "/" + c.picture; }

// The printer data as one line of command names, panels as PANEL:<name>.
std::string Commands(const std::string& data, int model)
{
    kvemu::Decoder d(model);
    d.feed(data.data(), data.size());
    d.finish();
    std::string s;
    for (const kvemu::Command& c : d.commands()) {
        if (!s.empty()) s += ' ';
        s += c.name == "PANEL" ? "PANEL:" + c.field("name") : c.name;
    }
    return s;
}

// Runs a shell command with a time-out of a minute.
int Shell(const std::string& cmd) { return system(("timeout 60 " + cmd).c_str()); }

// The whole chain as the scheduler runs it, in the folder dir, with the
// filter taken from a private filter folder: the PPD's filter line must
// lead to it. The built filter takes the place of one installed on the
// machine. The printer data goes to dir/card.out.
void RunChain(const std::string& dir, const std::string& ppd, const std::string& picture,
              const std::string& options)
{
    ASSERT_TRUE(HaveCupsfilter()) << "/usr/sbin/cupsfilter is not installed";
    const std::string bin = dir + "/serverbin";
    const std::string ours = bin + "/filter/rastertokvcrd";
    ASSERT_EQ(Shell("mkdir -p '" + bin + "/filter' && ln -s " + std::string(KV_CUPS_FILTERS) + "/* '" + bin +
                    "/filter/' && ln -sfn '" + KV_FILTER + "' '" + ours + "'"),
              0);
    char target[4096];
    ssize_t n = readlink(ours.c_str(), target, sizeof target);
    ASSERT_GT(n, 0);
    ASSERT_EQ(std::string(target, static_cast<size_t>(n)), KV_FILTER);
    {
        std::ofstream conf(dir + "/cups-files.conf");
        conf << "ServerBin " << bin << "\n";
    }
    std::string opts;
    std::istringstream words(options);
    for (std::string w; words >> w;) opts += " -o '" + w + "'";
    ASSERT_EQ(Shell("cupsfilter -c '" + dir + "/cups-files.conf' -p '" + ppd + "' -m printer/korvan -e" + opts +
                    " '" + picture + "' > '" + dir + "/card.out' 2>'" + dir + "/chain.err'"),
              0)
        << ReadFile(dir + "/chain.err");
    EXPECT_NE(ReadFile(dir + "/chain.err").find("rastertokvcrd (PID"), std::string::npos)
        << ReadFile(dir + "/chain.err");
}

class RealRaster : public FilterFixture<::testing::TestWithParam<RealCase>> {
protected:
    void ExpectJobLog(const RealCase& c)
    {
        std::vector<LogLine> log = FilterLog();
        const std::string d = std::to_string(c.dpi);
        EXPECT_EQ(Count(log, "Printer idx:" + std::to_string(c.printer) + ", printer:" + std::to_string(c.printer)), 1);
        EXPECT_EQ(Count(log, "HWResolution = [ " + d + " " + d + " ]"), 1);
        EXPECT_EQ(Count(log, "cupsWidth = " + std::to_string(c.width)), 1);
        EXPECT_EQ(Count(log, "cupsHeight = " + std::to_string(c.height)), 1);
        EXPECT_EQ(Count(log, "cupsBitsPerPixel = 24"), 1);
        EXPECT_EQ(Count(log, "cupsColorOrder = 0"), 1);
        EXPECT_EQ(Count(log, "cupsColorSpace = 1"), 1);
        for (const std::string& s : c.settings) EXPECT_EQ(Count(log, s), 1) << s;
        EXPECT_EQ(Count(log, std::string(30, '*') + "Finished page 1 " + std::string(30, '*')), 1);
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back().message, "EndDoc out and finish job");
        for (const LogLine& l : log) EXPECT_EQ(l.level, "LOG_DEBUG") << l.message;
    }
};

// cups-filters makes the raster; the filter reads it from a named file.
TEST_P(RealRaster, FilterOnRasterFromCupsFilters)
{
    ASSERT_TRUE(HaveCupsfilter()) << "/usr/sbin/cupsfilter is not installed";
    const RealCase& c = GetParam();
    const std::string ras = dir_ + "/card.ras";
    ASSERT_TRUE(MakeRaster(Ppd(c), Picture(c), ras)) << "cupsfilter failed";
    Result r = RunFilter({"31", "user", "card", "1", c.options, ras}, Ppd(c).c_str());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Commands(r.out, c.printer), c.card);
    EXPECT_EQ(r.err, "");
    ExpectJobLog(c);
}

// The options reach the filter through the whole chain.
TEST_P(RealRaster, WholeChainThroughCupsfilter)
{
    const RealCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(RunChain(dir_, Ppd(c), Picture(c), c.options));
    EXPECT_EQ(Commands(ReadFile(dir_ + "/card.out"), c.printer), c.card);
    ExpectJobLog(c);
}

INSTANTIATE_TEST_SUITE_P(Models, RealRaster, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RealCase>& info) {
                             return "model" + std::to_string(info.param.printer);
                         });

// A place on the printed card, in dots from its top left corner, and the
// colour the card must show there: the picture's own colour at that place
// (colour correction off), or for the black dots of the rewritable layers
// (threshold halftone) black where the picture is darker than mid-grey and
// white where it is lighter.
struct Spot {
    int x, y;
    int r, g, b;
};

struct ChainCase {
    const char* name;
    const char* ppd;
    const char* picture;
    bool landscape;  // the PPD's card size turned: cups-filters then makes landscape pages
    const char* options;
    int printer;
    const char* panels;  // every panel of the card as name:width x height, in stream order
    std::vector<Spot> spots;
};

void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.name; }

// The pictures fill the card: card-g470c.png (328 x 508) and card-g470rw.png
// (324 x 508) at two dots a pixel, card-v580.png (331 x 528) at four.
// card-landscape.png (508 x 328) comes onto the card turned a quarter
// counter-clockwise (its top edge along the card's left edge), by
// cups-filters for a portrait card, by the filter itself for a landscape
// page: its black box lies at the card's bottom left, its green top edge
// left and its yellow bottom edge right.
const ChainCase kChainCases[] = {
    {"g470c", "korvan-g470c.ppd", "card-g470c.png", false, "CMS=0", 470,
     "Yellow:656x1016 Magenta:656x1016 Cyan:656x1016 Black:656x1016 OverCort:656x1016",
     {{500, 10, 205, 32, 65},      // red top edge
      {140, 170, 255, 255, 255},   // white box at the top left
      {500, 170, 178, 37, 87},     // beside it
      {500, 508, 119, 47, 135},    // purple middle
      {500, 1000, 34, 63, 205}}},  // blue bottom edge
    {"g470c_landscape_page", "korvan-g470c.ppd", "card-landscape.png", true, "CMS=0", 470,
     "Yellow:656x1016 Magenta:656x1016 Cyan:656x1016 Black:656x1016 OverCort:656x1016",
     {{140, 834, 0, 0, 0},          // black box at the bottom left
      {140, 214, 76, 173, 57},      // above it
      {60, 514, 50, 165, 60},       // green, left
      {320, 514, 133, 191, 48},     // middle
      {600, 100, 222, 218, 34}}},   // yellow, right
    {"g470rw", "korvan-g470rw.ppd", "card-g470rw.png", false, "CMS=0 Halftone=2", 471,
     "RWIMAGE:648x1016 RWERASE:648x1016",
     {{140, 170, 0, 0, 0},           // black box at the top left
      {500, 170, 255, 255, 255},     // light grey beside it
      {500, 400, 255, 255, 255},     // lighter than mid-grey
      {500, 950, 0, 0, 0},           // dark grey bottom
      {20, 950, 0, 0, 0}}},
    {"v580", "korvan-v580.ppd", "card-v580.png", false, "CMS=0", 580,
     "Yellow:1324x2112 Magenta:1324x2112 Cyan:1324x2112 Black:1324x2112",
     {{640, 520, 255, 255, 255},      // white disc
      {120, 120, 212, 128, 42},       // orange top corners
      {1200, 120, 212, 128, 42},
      {660, 1056, 127, 128, 127},     // grey middle
      {1200, 2080, 34, 128, 221}}},   // blue bottom edge
    // The colour page is cleared in the rewritable band, the card's 12 to
    // 42 mm from its left edge here; the rewritable dots show the black box.
    {"da6900", "korvan-da6900.ppd", "card-landscape.png", false, "CMS=0 Halftone=2", 6900,
     "Yellow:656x1016 Magenta:656x1016 Cyan:656x1016 Black:656x1016 OverCort:656x1016 "
     "WrBitMap:656x1016 ErBitMap:656x1016",
     {{140, 834, 0, 0, 0},          // black box at the bottom left
      {60, 514, 50, 165, 60},       // green, left
      {320, 54, 255, 255, 255},     // rewritable band
      {320, 514, 255, 255, 255},
      {600, 514, 222, 218, 34},     // yellow, right
      {600, 100, 222, 218, 34}}},
};

// Within this of the spot's colour: what scaling and rounding in
// cups-filters may change, far less than any fault of place or colour.
constexpr int kSpotTolerance = 16;

// The card's mean colour over the 9 x 9 dots around (x, y).
void MeanAround(const kvemu::RgbPicture& card, int x, int y, int mean[3])
{
    long sum[3] = {0, 0, 0};
    int n = 0;
    for (int yy = y - 4; yy <= y + 4; ++yy)
        for (int xx = x - 4; xx <= x + 4; ++xx) {
            if (xx < 0 || yy < 0 || xx >= card.width || yy >= card.height) continue;
            const uint8_t* p = &card.rgb[(static_cast<size_t>(yy) * card.width + xx) * 3];
            for (int i = 0; i < 3; ++i) sum[i] += p[i];
            ++n;
        }
    for (int i = 0; i < 3; ++i) mean[i] = n > 0 ? static_cast<int>((sum[i] + n / 2) / n) : -1;
}

class RealChain : public FilterFixture<::testing::TestWithParam<ChainCase>> {};

// The real chain on each model: every command decodes, every panel has the
// card's size, and the printed card shows the picture in place and colour.
TEST_P(RealChain, PanelsAndColoursOfTheCard)
{
    const ChainCase& c = GetParam();
    std::string ppd = std::string(KV_PPD_DIR) + "/" + c.ppd;
    if (c.landscape) {
        ASSERT_TRUE(WriteLandscapePpd(ppd, dir_ + "/turned.ppd"));
        ppd = dir_ + "/turned.ppd";
    }
    ASSERT_NO_FATAL_FAILURE(RunChain(dir_, ppd, std::string(KV_SAMPLES_DIR) + "/" + c.picture, c.options));
    const std::string out = ReadFile(dir_ + "/card.out");
    ASSERT_FALSE(out.empty());

    kvemu::Decoder d(c.printer);
    d.feed(out.data(), out.size());
    d.finish();
    std::string panels;
    for (const kvemu::Command& cmd : d.commands()) {
        EXPECT_TRUE((cmd.kind == kvemu::Kind::Binary || cmd.kind == kvemu::Kind::Text) && cmd.name != "TEXT")
            << "not a command of the printer: " << cmd.line();
        for (const char* fault : {"len", "nonzero", "mark", "digits"})
            EXPECT_FALSE(cmd.has(fault)) << cmd.line();
        if (cmd.name != "PANEL" && cmd.name != "RWIMAGE" && cmd.name != "RWERASE") continue;
        kvemu::Picture pic;
        EXPECT_TRUE(kvemu::panelPicture(cmd, c.printer, pic)) << cmd.line();
        if (!panels.empty()) panels += ' ';
        panels += (cmd.name == "PANEL" ? cmd.field("name") : cmd.name) + ":" + std::to_string(pic.width) + "x" +
                  std::to_string(pic.height);
    }
    EXPECT_EQ(panels, c.panels);

    const std::vector<kvemu::SidePreview> sides = kvemu::cardPreviews(d.commands(), c.printer);
    ASSERT_EQ(sides.size(), 1u);
    const kvemu::RgbPicture& card = sides[0].picture;
    for (const Spot& s : c.spots) {
        int mean[3];
        MeanAround(card, s.x, s.y, mean);
        const std::string at = " at " + std::to_string(s.x) + "," + std::to_string(s.y);
        EXPECT_NEAR(mean[0], s.r, kSpotTolerance) << "red" << at;
        EXPECT_NEAR(mean[1], s.g, kSpotTolerance) << "green" << at;
        EXPECT_NEAR(mean[2], s.b, kSpotTolerance) << "blue" << at;
    }
}

INSTANTIATE_TEST_SUITE_P(Models, RealChain, ::testing::ValuesIn(kChainCases),
                         [](const ::testing::TestParamInfo<ChainCase>& info) { return info.param.name; });

}  // namespace
