// The filter on real raster made by the cups-filters programs from the
// sample pictures, one run per shipped PPD: by hand and through cupsfilter.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <ostream>

#include "FilterRun.h"
#include "kvemu.h"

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

bool HaveCupsfilter() { return access("/usr/sbin/cupsfilter", X_OK) == 0; }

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

class RealRaster : public FilterFixture<::testing::TestWithParam<RealCase>> {
protected:
    int Shell(const std::string& cmd) { return system(("timeout 60 " + cmd).c_str()); }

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
    if (!HaveCupsfilter()) GTEST_SKIP() << "cupsfilter is not installed";
    const RealCase& c = GetParam();
    const std::string ras = dir_ + "/card.ras";
    ASSERT_EQ(Shell("cupsfilter -p '" + Ppd(c) + "' -m application/vnd.cups-raster '" + Picture(c) + "' > '" + ras +
                    "' 2>/dev/null"),
              0);
    Result r = RunFilter({"31", "user", "card", "1", c.options, ras}, Ppd(c).c_str());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(Commands(r.out, c.printer), c.card);
    EXPECT_EQ(r.err, "");
    ExpectJobLog(c);
}

// The whole chain as the scheduler runs it, with the filter taken from a
// private filter folder: the PPD's filter line must lead to it. The built
// filter takes the place of one installed on the machine.
TEST_P(RealRaster, WholeChainThroughCupsfilter)
{
    if (!HaveCupsfilter()) GTEST_SKIP() << "cupsfilter is not installed";
    const RealCase& c = GetParam();
    const std::string bin = dir_ + "/serverbin";
    const std::string ours = bin + "/filter/rastertokvcrd";
    ASSERT_EQ(Shell("mkdir -p '" + bin + "/filter' && ln -s " + std::string(KV_CUPS_FILTERS) + "/* '" + bin +
                    "/filter/' && ln -sfn '" + KV_FILTER + "' '" + ours + "'"),
              0);
    char target[4096];
    ssize_t n = readlink(ours.c_str(), target, sizeof target);
    ASSERT_GT(n, 0);
    ASSERT_EQ(std::string(target, static_cast<size_t>(n)), KV_FILTER);
    {
        std::ofstream conf(dir_ + "/cups-files.conf");
        conf << "ServerBin " << bin << "\n";
    }
    const std::string out = dir_ + "/card.out";
    std::string opts;
    std::istringstream words(c.options);
    for (std::string w; words >> w;) opts += " -o '" + w + "'";
    ASSERT_EQ(Shell("cupsfilter -c '" + dir_ + "/cups-files.conf' -p '" + Ppd(c) + "' -m printer/korvan -e" + opts + " '" +
                    Picture(c) + "' > '" + out + "' 2>'" + dir_ + "/chain.err'"),
              0)
        << ReadFile(dir_ + "/chain.err");
    EXPECT_NE(ReadFile(dir_ + "/chain.err").find("rastertokvcrd (PID"), std::string::npos)
        << ReadFile(dir_ + "/chain.err");
    EXPECT_EQ(Commands(ReadFile(out), c.printer), c.card);
    ExpectJobLog(c);
}

INSTANTIATE_TEST_SUITE_P(Models, RealRaster, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RealCase>& info) {
                             return "model" + std::to_string(info.param.printer);
                         });

}  // namespace
