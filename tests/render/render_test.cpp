// Page preparation of each model, on synthetic pages: exact pixels and
// exact log lines.
#include "image_helpers.h"
#include "job_helpers.h"
#include "log_capture.h"

#include "Render/Render470.h"
#include "Render/Render470RW.h"
#include "Render/Render580.h"
#include "Render/Render6900.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <utility>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

std::unique_ptr<Render> MakeRender(int model, const JobInfo& info)
{
    switch (model) {
    case 471: return std::make_unique<Render470RW>(info);
    case 580: return std::make_unique<Render580>(info);
    case 6900: return std::make_unique<Render6900>(info);
    default: return std::make_unique<Render470>(info);
    }
}

// The first lines of a model's render object: its own, then its base's.
Lines ClassLines(int model)
{
    switch (model) {
    case 471: return {"Render470RW render page"};
    case 580: return {"Render580 render page"};
    case 6900: return {"Render6900 render page", "Render470RW render page"};
    default: return {"Render470 render page"};
    }
}

const char* const kFlipLine = "Printer is G470C, need to filp vertical";

std::string StdLine(int w, int h)
{
    return "std Width:" + std::to_string(w) + ", std Height:" + std::to_string(h) + ".";
}
std::string SwapLine(unsigned w, unsigned h)
{
    return "ConvertRgbAndBgr height: " + std::to_string(h) + ", width: " + std::to_string(w);
}
std::string TurnLine(unsigned w, unsigned h)
{
    return "Image width(" + std::to_string(w) + ") > height(" + std::to_string(h) + "), need to rotate";
}
std::string SizeLine(unsigned w, unsigned h)
{
    return "Not standard image width:" + std::to_string(w) + ", height:" + std::to_string(h) + ".";
}
std::string HalfTurnLine(int side, int page)
{
    return "Side: " + std::to_string(side) + ", page: " + std::to_string(page) + ", Rotate 180 degree";
}
std::string CmsLine(const kvtest::TempConfigRoot& root, int model)
{
    return "Use cms pathIn:" + root.File(model, "sRGB.icc") + ", pathOut:" + root.File(model, "cms.icc");
}

// A page as the raster gives it, every pixel telling where it came from:
// bytes x, y, then the high bits of both (and x + y for a fourth byte).
void RasterPage(xImage& page, unsigned w, unsigned h, unsigned bpp = 24)
{
    ASSERT_TRUE(page.Create(w, h, bpp));
    if (bpp < 8) return;
    FillImage(page, [](unsigned x, unsigned y, unsigned c) -> int {
        switch (c) {
        case 0: return x & 0xFF;
        case 1: return y & 0xFF;
        case 2: return ((x >> 8) << 4) | (y >> 8);
        default: return (x + y) & 0xFF;
        }
    });
}

// Where a pixel of the prepared page comes from: a pixel of the raster
// page, or the white padding (x < 0).
struct From {
    int x, y;
};
const From kWhite = {-1, -1};

// The prepared page is w x h and holds, at every pixel, the raster pixel
// that `from` names, its first and third byte exchanged on a 24-bit page.
testing::AssertionResult PageFrom(xImage& page, unsigned w, unsigned h, xImage& raster,
                                  const std::function<From(unsigned, unsigned)>& from)
{
    if (page.GetWidth() != w || page.GetHeight() != h || page.GetBpp() != raster.GetBpp())
        return testing::AssertionFailure() << "page is " << page.GetWidth() << " x " << page.GetHeight()
                                           << " at " << page.GetBpp() << " bits";
    const unsigned bytes = raster.GetBpp() / 8;
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            const From f = from(x, y);
            for (unsigned c = 0; c < bytes; ++c) {
                const unsigned source = bytes == 3 ? 2 - c : c;
                const int want = f.x < 0 ? 255 : Px(raster, f.x, f.y)[source];
                if (Px(page, x, y)[c] != want)
                    return testing::AssertionFailure()
                           << "pixel " << x << "," << y << " byte " << c << " is "
                           << int(Px(page, x, y)[c]) << ", want " << want;
            }
        }
    return testing::AssertionSuccess();
}

bool Copy(xImage& from, xImage& to)
{
    return from.CopyTo(&to, true);
}

// A test folder holding the generated profiles and masks.
class GeneratedData : public kvtest::TempConfigRoot {
public:
    GeneratedData() { EXPECT_TRUE(CopyGeneratedData()) << "the build made no data tree"; }
};

void WriteText(const std::string& path, const char* text)
{
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs(text, f);
    fclose(f);
}

// ---------------------------------------------------------------------------

struct StandardCase {
    int model;
    unsigned w, h, res;
};

class StandardPage : public testing::TestWithParam<StandardCase> {};

// A portrait page of the model's card size, no turn, no correction: only the
// byte swap, and on the G470C the reversal of the rows. Each line comes
// from the source file of the class that writes it.
TEST_P(StandardPage, OnlySwapsAndOnTheG470CReverses)
{
    const StandardCase& p = GetParam();
    kvtest::TestJob job(p.model, "Rotation=0 CMS=0");
    job.Page(1, p.w, p.h, p.res, p.res);
    xImage page, raster;
    RasterPage(page, p.w, p.h);
    ASSERT_TRUE(Copy(page, raster));

    LogCapture log;
    auto render = MakeRender(p.model, job.info);
    render->RenderPage(&page);
    EXPECT_EQ(render->ImageData(), &page);

    Lines want = {StdLine(p.w, p.h)};
    for (const std::string& l : ClassLines(p.model)) want.push_back(l);
    want.push_back(SwapLine(p.w, p.h));
    if (p.model == 470) want.push_back(kFlipLine);
    EXPECT_EQ(log.Messages(), want);

    std::vector<std::string> sources;
    for (const LogCapture::Line& l : log.Lines()) {
        EXPECT_EQ(l.level, "LOG_DEBUG") << l.message;
        sources.push_back(l.source);
    }
    std::vector<std::string> wantSources = {"Render.cpp"};
    switch (p.model) {
    case 470: wantSources.insert(wantSources.end(), {"Render470.cpp", "ximage.cpp", "Render470.cpp"}); break;
    case 471: wantSources.insert(wantSources.end(), {"Render470RW.cpp", "ximage.cpp"}); break;
    case 580: wantSources.insert(wantSources.end(), {"Render580.cpp", "ximage.cpp"}); break;
    case 6900:
        wantSources.insert(wantSources.end(), {"Render6900.cpp", "Render470RW.cpp", "ximage.cpp"});
        break;
    }
    EXPECT_EQ(sources, wantSources);

    const unsigned h = p.h;
    EXPECT_TRUE(PageFrom(page, p.w, p.h, raster, [&](unsigned x, unsigned y) {
        return p.model == 470 ? From{int(x), int(h - 1 - y)} : From{int(x), int(y)};
    }));
}

INSTANTIATE_TEST_SUITE_P(Models, StandardPage,
                         testing::Values(StandardCase{470, 656, 1016, 300}, StandardCase{471, 648, 1016, 300},
                                         StandardCase{580, 1324, 2112, 600},
                                         StandardCase{6900, 656, 1016, 300}),
                         [](const testing::TestParamInfo<StandardCase>& i) {
                             return "Model" + std::to_string(i.param.model);
                         });

// A null page: the model's first lines, nothing else, no crash.
TEST(RenderPage, NullPageWritesOnlyTheClassLines)
{
    for (int model : {470, 471, 580, 6900}) {
        kvtest::TestJob job(model, "Rotation=3");
        job.Page(1, 100, 200);
        LogCapture log;
        auto render = MakeRender(model, job.info);
        render->RenderPage(nullptr);
        Lines want = {StdLine(model == 471 ? 648 : 656, 1016)};
        if (model == 580) want[0] = StdLine(0, 0);  // 300 dpi is no V580 resolution
        for (const std::string& l : ClassLines(model)) want.push_back(l);
        EXPECT_EQ(log.Messages(), want) << model;
        EXPECT_EQ(render->ImageData(), nullptr);
    }
}

// A landscape page whose turned size is the card: turned a quarter
// counter-clockwise, not centred.
TEST(RenderPage, LandscapeCardIsTurnedAndNotCentred)
{
    kvtest::TestJob job(471, "CMS=0");
    job.Page(1, 1016, 648);
    xImage page, raster;
    RasterPage(page, 1016, 648);
    ASSERT_TRUE(Copy(page, raster));
    LogCapture log;
    Render470RW(job.info).RenderPage(&page);
    EXPECT_EQ(log.Messages(), (Lines{StdLine(648, 1016), "Render470RW render page", SwapLine(1016, 648),
                                     TurnLine(1016, 648)}));
    EXPECT_TRUE(PageFrom(page, 648, 1016, raster,
                         [](unsigned x, unsigned y) { return From{int(1015 - y), int(x)}; }));
}

// A square page stays as it is; one dot wider than high is turned. Both
// are then centred on the card.
TEST(RenderPage, SquareStaysAndOneDotWiderTurns)
{
    for (unsigned w : {20u, 21u}) {
        kvtest::TestJob job(471, "CMS=0");
        job.Page(1, w, 20);
        xImage page, raster;
        RasterPage(page, w, 20);
        ASSERT_TRUE(Copy(page, raster));
        LogCapture log;
        Render470RW(job.info).RenderPage(&page);
        Lines want = {StdLine(648, 1016), "Render470RW render page", SwapLine(w, 20)};
        if (w > 20) want.push_back(TurnLine(w, 20));
        want.push_back(SizeLine(20, w));
        EXPECT_EQ(log.Messages(), want);
        const int left = (648 - 20) / 2, top = (1016 - int(w)) / 2;
        EXPECT_TRUE(PageFrom(page, 648, 1016, raster, [&](unsigned x, unsigned y) {
            const int tx = int(x) - left, ty = int(y) - top;
            if (tx < 0 || tx >= 20 || ty < 0 || ty >= int(w)) return kWhite;
            return w == 20 ? From{tx, ty} : From{int(w) - 1 - ty, tx};
        })) << w;
    }
}

struct CentreCase {
    unsigned w, h;
    int cutX, cutY;  // columns and rows cut off at the left and top
    int padX, padY;  // white columns and rows added at the left and top
};

class Centring : public testing::TestWithParam<CentreCase> {};

// Pages of another size are centred on the card: what overhangs is cut,
// what is missing is white; an odd difference puts the smaller half first.
TEST_P(Centring, CutsAndPadsAroundTheCentre)
{
    const CentreCase& p = GetParam();
    kvtest::TestJob job(471, "CMS=0");
    job.Page(1, p.w, p.h);
    xImage page, raster;
    RasterPage(page, p.w, p.h);
    ASSERT_TRUE(Copy(page, raster));
    LogCapture log;
    Render470RW(job.info).RenderPage(&page);
    EXPECT_EQ(log.Messages(), (Lines{StdLine(648, 1016), "Render470RW render page", SwapLine(p.w, p.h),
                                     SizeLine(p.w, p.h)}));
    EXPECT_TRUE(PageFrom(page, 648, 1016, raster, [&](unsigned x, unsigned y) {
        const int sx = int(x) - p.padX + p.cutX, sy = int(y) - p.padY + p.cutY;
        if (sx < 0 || sx >= int(p.w) || sy < 0 || sy >= int(p.h)) return kWhite;
        return From{sx, sy};
    }));
}

INSTANTIATE_TEST_SUITE_P(Sizes, Centring,
                         testing::Values(CentreCase{658, 1026, 5, 5, 0, 0},   // larger
                                         CentreCase{653, 1021, 2, 2, 0, 0},   // larger, odd
                                         CentreCase{643, 1011, 0, 0, 2, 2},   // smaller, odd
                                         CentreCase{700, 1000, 26, 0, 0, 8},  // too wide, too short
                                         CentreCase{600, 1100, 0, 42, 24, 0}));

struct HalfTurnCase {
    const char* name;
    const char* options;
    std::vector<bool> turns;  // pages 1, 2, 3, 4
};

class HalfTurn : public testing::TestWithParam<HalfTurnCase> {};

// The Rotation option against the side of each page; a back names side 1.
TEST_P(HalfTurn, TurnsThePagesOfTheChosenSides)
{
    const HalfTurnCase& p = GetParam();
    kvtest::TestJob job(6900, std::string(p.options) + " CMS=0");
    for (int n = 1; n <= 4; ++n) {
        job.Page(n, 656, 1016);
        xImage page, raster;
        RasterPage(page, 656, 1016);
        ASSERT_TRUE(Copy(page, raster));
        LogCapture log;
        Render6900(job.info).RenderPage(&page);
        const bool turns = p.turns[n - 1];
        Lines want = {StdLine(656, 1016), "Render6900 render page", "Render470RW render page",
                      SwapLine(656, 1016)};
        if (turns) want.push_back(HalfTurnLine(job.info.IsDuplex() ? (n + 1) % 2 : 0, n));
        EXPECT_EQ(log.Messages(), want) << "page " << n;
        EXPECT_TRUE(PageFrom(page, 656, 1016, raster, [&](unsigned x, unsigned y) {
            return turns ? From{int(655 - x), int(1015 - y)} : From{int(x), int(y)};
        })) << "page " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Options, HalfTurn,
    testing::Values(HalfTurnCase{"DuplexFront", "DualSidePrinting=1 Rotation=1", {true, false, true, false}},
                    HalfTurnCase{"SimplexFront", "DualSidePrinting=0 Rotation=1", {true, true, true, true}},
                    HalfTurnCase{"DuplexBack", "DualSidePrinting=1 Rotation=2", {false, true, false, true}},
                    HalfTurnCase{"SimplexBack", "DualSidePrinting=0 Rotation=2", {false, false, false, false}},
                    HalfTurnCase{"DuplexBoth", "DualSidePrinting=1 Rotation=3", {true, true, true, true}}),
    [](const testing::TestParamInfo<HalfTurnCase>& i) { return i.param.name; });

// ---------------------------------------------------------------------------
// Colour correction.

struct BadProfileCase {
    const char* name;
    const char* missing;  // file removed from the folder, or null
    const char* garbage;  // file replaced by text, or null
    bool greyOutput;      // cms.icc replaced by a grey profile
    bool namesInput;      // the failure line names sRGB.icc
    bool transformFails;  // "cmsCreateTransform failed" rather than an open failure
};

class BadProfile : public testing::TestWithParam<BadProfileCase> {};

// A profile that is missing, unreadable or of the wrong kind: the line of
// the correction, the image's failure line at error level, the colours of
// the page unchanged; the G470C's reversal still follows.
TEST_P(BadProfile, LeavesTheColoursAndGoesOn)
{
    const BadProfileCase& p = GetParam();
    GeneratedData root;
    if (p.missing) {
        ASSERT_EQ(std::remove(root.File(470, p.missing).c_str()), 0);
    }
    if (p.garbage) WriteText(root.File(470, p.garbage), "not a colour profile, only text for a test");
    if (p.greyOutput) {
        cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
        cmsHPROFILE grey = cmsCreateGrayProfile(cmsD50_xyY(), gamma);
        ASSERT_TRUE(cmsSaveProfileToFile(grey, root.File(470, "cms.icc").c_str()));
        cmsCloseProfile(grey);
        cmsFreeToneCurve(gamma);
    }
    kvtest::TestJob job(470, "CMS=1");
    job.Page(1, 656, 1016);
    xImage page, raster;
    RasterPage(page, 656, 1016);
    ASSERT_TRUE(Copy(page, raster));
    LogCapture log;
    Render470(job.info).RenderPage(&page);

    const std::string failure =
        p.transformFails ? std::string("cmsCreateTransform failed")
                         : "OpenProfileFromFile " + root.File(470, p.namesInput ? "sRGB.icc" : "cms.icc") +
                               " failed";
    EXPECT_EQ(log.Messages(), (Lines{StdLine(656, 1016), "Render470 render page", SwapLine(656, 1016),
                                     CmsLine(root, 470), failure, kFlipLine}));
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[4].level, "LOG_ERROR");
    EXPECT_EQ(lines[3].source, "Render.cpp");
    EXPECT_TRUE(PageFrom(page, 656, 1016, raster,
                         [](unsigned x, unsigned y) { return From{int(x), int(1015 - y)}; }));
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, BadProfile,
    testing::Values(BadProfileCase{"CmsMissing", "cms.icc", nullptr, false, false, false},
                    BadProfileCase{"CmsCorrupt", nullptr, "cms.icc", false, false, false},
                    BadProfileCase{"SrgbMissing", "sRGB.icc", nullptr, false, true, false},
                    BadProfileCase{"SrgbCorrupt", nullptr, "sRGB.icc", false, true, false},
                    BadProfileCase{"CmsGrey", nullptr, nullptr, true, false, true}),
    [](const testing::TestParamInfo<BadProfileCase>& i) { return i.param.name; });

// A page of white, black, and a spread of colours.
void ColourPage(xImage& page, unsigned w, unsigned h)
{
    ASSERT_TRUE(page.Create(w, h, 24));
    FillImage(page, [](unsigned x, unsigned y, unsigned c) -> int {
        if (y < 100) return 255;
        if (y < 200) return 0;
        return c == 0 ? (x * 255) / 647 : c == 1 ? (y * 7) & 0xFF : (x + y) & 0xFF;
    });
}

// With the generated profiles the colours change, white stays white and
// pure black stays pure black (so the black panel still gets it).
TEST(RenderColour, GeneratedProfilesCorrectTheColours)
{
    GeneratedData root;
    kvtest::TestJob job(471, "CMS=1");
    job.Page(1, 648, 1016);
    xImage page, raster;
    ColourPage(page, 648, 1016);
    ASSERT_TRUE(Copy(page, raster));
    LogCapture log;
    Render470RW(job.info).RenderPage(&page);
    EXPECT_EQ(log.Messages(), (Lines{StdLine(648, 1016), "Render470RW render page", SwapLine(648, 1016),
                                     CmsLine(root, 471)}));

    size_t changed = 0, colours = 0;
    for (unsigned y = 0; y < 1016; ++y)
        for (unsigned x = 0; x < 648; ++x) {
            const BYTE* got = Px(page, x, y);
            const BYTE* was = Px(raster, x, y);
            if (y < 200) {
                const int want = y < 100 ? 255 : 0;
                ASSERT_TRUE(got[0] == want && got[1] == want && got[2] == want) << x << "," << y;
                continue;
            }
            ++colours;
            if (got[0] != was[2] || got[1] != was[1] || got[2] != was[0]) ++changed;
        }
    EXPECT_GT(changed, colours * 9 / 10);
}

// The G470C reverses its rows after the half turn and the correction: the
// correction of the swapped page, mirrored left to right (half turn and
// reversal together).
TEST(RenderColour, G470CReversesLast)
{
    GeneratedData root;
    kvtest::TestJob job(470, "CMS=1 Rotation=1");
    job.Page(1, 656, 1016);
    xImage page, corrected;
    ColourPage(page, 656, 1016);
    ASSERT_TRUE(Copy(page, corrected));
    ASSERT_TRUE(corrected.ConvertRgbAndBgr());
    ASSERT_TRUE(corrected.ColorTransform(root.File(470, "sRGB.icc").c_str(),
                                         root.File(470, "cms.icc").c_str()));
    LogCapture log;
    Render470(job.info).RenderPage(&page);
    EXPECT_EQ(log.Messages(), (Lines{StdLine(656, 1016), "Render470 render page", SwapLine(656, 1016),
                                     HalfTurnLine(0, 1), CmsLine(root, 470), kFlipLine}));
    for (unsigned y = 0; y < 1016; ++y)
        for (unsigned x = 0; x < 656; ++x)
            for (unsigned c = 0; c < 3; ++c)
                ASSERT_EQ(Px(page, x, y)[c], Px(corrected, 655 - x, y)[c]) << x << "," << y;
}

// Two pages of one job, corrected as Little CMS corrects them when asked
// plainly: the profile pair opened, one transform made, every row handed to
// it. Each page holds hundreds of thousands of colours, with runs of one
// colour and colours met again further on; the second page repeats colours
// of the first and is corrected with the transform the first one built.
TEST(RenderColour, TwoPagesAsAPlainTransformGivesThem)
{
    GeneratedData root;
    const unsigned w = 656, h = 1016;
    kvtest::TestJob job(470, "CMS=1");

    // Raster pages (R, G, B): a new colour, the colour of the pixel before,
    // or a colour seen earlier in the job.
    std::mt19937 random(19);
    std::vector<uint32_t> seen;
    auto makePage = [&](xImage& page) {
        ASSERT_TRUE(page.Create(w, h, 24));
        for (unsigned y = 0; y < h; ++y) {
            uint32_t colour = 0;
            for (unsigned x = 0; x < w; ++x) {
                const uint32_t pick = random() % 10;
                if (pick < 5 || x == 0 || seen.empty())
                    colour = random() & 0xFFFFFF;
                else if (pick >= 8)
                    colour = seen[random() % seen.size()];
                seen.push_back(colour);
                BYTE* px = Px(page, x, y);
                px[0] = BYTE(colour >> 16);
                px[1] = BYTE(colour >> 8);
                px[2] = BYTE(colour);
            }
        }
    };
    auto distinct = [&](xImage& page) {
        std::vector<bool> present(1u << 24);
        size_t n = 0;
        for (unsigned y = 0; y < h; ++y)
            for (unsigned x = 0; x < w; ++x) {
                const BYTE* px = Px(page, x, y);
                const uint32_t c = uint32_t(px[0]) << 16 | uint32_t(px[1]) << 8 | px[2];
                if (!present[c]) ++n;
                present[c] = true;
            }
        return n;
    };

    cmsHPROFILE in = cmsOpenProfileFromFile(root.File(470, "sRGB.icc").c_str(), "r");
    cmsHPROFILE out = cmsOpenProfileFromFile(root.File(470, "cms.icc").c_str(), "r");
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    cmsHTRANSFORM plain = cmsCreateTransform(in, TYPE_BGR_8, out, TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
    cmsCloseProfile(in);
    cmsCloseProfile(out);
    ASSERT_NE(plain, nullptr);

    for (int n = 1; n <= 2; ++n) {
        SCOPED_TRACE(testing::Message() << "page " << n);
        xImage page, want;
        makePage(page);
        ASSERT_GE(distinct(page), 100000u);
        // What the page must become: swapped to B, G, R, corrected row by
        // row, and on the G470C its rows reversed.
        ASSERT_TRUE(want.Create(w, h, 24));
        for (unsigned y = 0; y < h; ++y) {
            std::vector<BYTE> row(Px(page, 0, y), Px(page, 0, y) + 3 * w);
            for (unsigned x = 0; x < w; ++x) std::swap(row[3 * x], row[3 * x + 2]);
            cmsDoTransform(plain, row.data(), Px(want, 0, h - 1 - y), w);
        }
        job.Page(n, w, h);
        LogCapture log;
        Render470(job.info).RenderPage(&page);
        EXPECT_EQ(log.Messages(), (Lines{StdLine(w, h), "Render470 render page", SwapLine(w, h),
                                         CmsLine(root, 470), kFlipLine}));
        size_t wrong = 0;
        std::string first;
        for (unsigned y = 0; y < h; ++y)
            for (unsigned x = 0; x < w; ++x)
                if (memcmp(Px(page, x, y), Px(want, x, y), 3) != 0 && wrong++ == 0)
                    first = std::to_string(x) + "," + std::to_string(y);
        EXPECT_EQ(wrong, 0u) << "pixels unlike the plain transform's, the first at " << first;
    }
    cmsDeleteTransform(plain);
}

// ---------------------------------------------------------------------------
// Pages of other depths.

// An 8-bit page: no swap, centred on white, the correction refuses it
// without a failure line, and its grey levels stay.
TEST(RenderDepth, GreyPageIsCentredAndNotCorrected)
{
    GeneratedData root;
    kvtest::TestJob job(471, "CMS=1");
    job.Page(1, 600, 1000);
    xImage page, raster;
    RasterPage(page, 600, 1000, 8);
    ASSERT_TRUE(Copy(page, raster));
    LogCapture log;
    Render470RW(job.info).RenderPage(&page);
    EXPECT_EQ(log.Messages(), (Lines{StdLine(648, 1016), "Render470RW render page", SizeLine(600, 1000),
                                     CmsLine(root, 471)}));
    EXPECT_TRUE(PageFrom(page, 648, 1016, raster, [](unsigned x, unsigned y) {
        const int sx = int(x) - 24, sy = int(y) - 8;
        return sx < 0 || sx >= 600 || sy < 0 || sy >= 1000 ? kWhite : From{sx, sy};
    }));
}

// 32-bit pages are turned like any page but neither swapped, centred nor
// corrected; they keep their size and pixels as turned.
TEST(RenderDepth, FourByteLandscapePageIsOnlyTurned)
{
    GeneratedData root;
    kvtest::TestJob job(470, "CMS=1 Rotation=1");
    job.Page(1, 30, 20);
    xImage page, raster;
    RasterPage(page, 30, 20, 32);
    ASSERT_TRUE(Copy(page, raster));
    LogCapture log;
    Render470(job.info).RenderPage(&page);
    EXPECT_EQ(log.Messages(), (Lines{StdLine(656, 1016), "Render470 render page", TurnLine(30, 20),
                                     SizeLine(20, 30), HalfTurnLine(0, 1), CmsLine(root, 470), kFlipLine}));
    // A quarter turn counter-clockwise, the half turn and the reversal.
    EXPECT_TRUE(PageFrom(page, 20, 30, raster,
                         [](unsigned x, unsigned y) { return From{int(29 - y), int(19 - x)}; }));
}

// A 1-bit page goes through every step without harm and keeps its depth.
TEST(RenderDepth, OneBitPageSurvives)
{
    GeneratedData root;
    kvtest::TestJob job(6900, "CMS=1 Rotation=3");
    job.Page(1, 40, 24);
    xImage page;
    ASSERT_TRUE(page.Create(40, 24, 1));
    LogCapture log;
    Render6900(job.info).RenderPage(&page);
    EXPECT_EQ(log.Messages(),
              (Lines{StdLine(656, 1016), "Render6900 render page", "Render470RW render page", TurnLine(40, 24),
                     SizeLine(24, 40), HalfTurnLine(0, 1), CmsLine(root, 6900)}));
    EXPECT_EQ(page.GetWidth(), 24u);
    EXPECT_EQ(page.GetHeight(), 40u);
    EXPECT_EQ(page.GetBpp(), 1u);
}

// A V580 page at 300 dpi has no card size (the model prints at 600 dpi):
// the page keeps its size and prints as it is.
TEST(RenderPage, V580PageAt300DpiKeepsItsSize)
{
    kvtest::TestJob job(580, "CMS=0");
    job.Page(1, 656, 1016, 300, 300);
    xImage page, raster;
    RasterPage(page, 656, 1016);
    ASSERT_TRUE(Copy(page, raster));
    LogCapture log;
    Render580(job.info).RenderPage(&page);
    EXPECT_EQ(log.Messages(), (Lines{StdLine(0, 0), "Render580 render page", SwapLine(656, 1016),
                                     SizeLine(656, 1016)}));
    EXPECT_TRUE(PageFrom(page, 656, 1016, raster,
                         [](unsigned x, unsigned y) { return From{int(x), int(y)}; }));
}

}  // namespace
