// The colour ribbons' planes: the black plane and its mask, the halftone of
// the black-only path, the sizes of the panels, the colour planes, and the
// log lines of the steps. Planes are read from the panels the emulated
// printer receives.
#include "ribbon_helpers.h"

#include "log_capture.h"

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace rbtest;
using Lines = std::vector<std::string>;

std::string Ptr(const void* p)
{
    char buf[64];
    snprintf(buf, sizeof buf, "%p", p);
    return buf;
}

bool Has(const Lines& lines, const std::string& line)
{
    for (const std::string& l : lines)
        if (l == line) return true;
    return false;
}

// Number of picture pixels where the black panel's ink and the expectation
// differ; the picture is upright, row 0 the card's top.
long InkMismatches(const kvemu::Picture& pic, const std::function<bool(unsigned, unsigned)>& ink)
{
    long bad = 0;
    for (int y = 0; y < pic.height; ++y)
        for (int x = 0; x < pic.width; ++x) {
            const bool has = pic.grey[size_t(y) * size_t(pic.width) + size_t(x)] == 0;
            if (has != ink(unsigned(x), unsigned(y))) ++bad;
        }
    return bad;
}

class PlanesTest : public RibbonTest {
public:
    // A page whose every pixel is pure black.
    static xImage* BlackPage(unsigned w, unsigned h)
    {
        xImage* page = WhitePage(w, h);
        memset(page->GetBits(), 0, page->GetDataSize());
        return page;
    }

    // A 1-bit BMP mask; black(x, y) with y from the picture's top.
    template <class F>
    void Write1BitMask(int model, const std::string& name, unsigned w, unsigned h, F black)
    {
        xImage keepLibrary;  // the image library lives while an image does
        FIBITMAP* dib = FreeImage_Allocate(int(w), int(h), 1);
        ASSERT_NE(dib, nullptr);
        RGBQUAD* pal = FreeImage_GetPalette(dib);
        pal[0] = RGBQUAD{0, 0, 0, 0};
        pal[1] = RGBQUAD{255, 255, 255, 0};
        for (unsigned line = 0; line < h; ++line) {
            BYTE* bits = FreeImage_GetScanLine(dib, int(line));  // line 0: the bottom row
            for (unsigned x = 0; x < w; ++x)
                if (!black(x, h - 1 - line)) bits[x / 8] |= BYTE(0x80 >> (x % 8));
        }
        const bool saved = FreeImage_Save(FIF_BMP, dib, m_root.File(model, name).c_str(), 0);
        FreeImage_Unload(dib);
        ASSERT_TRUE(saved);
    }

    template <class F>
    void Write24BitMask(int model, const std::string& name, int w, int h, F black)
    {
        std::vector<uint8_t> rows(size_t(w) * h * 3);
        for (int fileRow = 0; fileRow < h; ++fileRow)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    rows[(size_t(fileRow) * w + x) * 3 + c] = black(x, h - 1 - fileRow) ? 0 : 255;
        ASSERT_TRUE(WriteBmp(m_root.File(model, name), w, h, 24, rows));
    }
};

// ---------------------------------------------------------------------------
// The black mask: every pure black pixel of an all-black page moves to the
// black plane where the mask allows it.

struct MaskCase {
    const char* what;
    int model;
    std::string options;
    int page;
    std::function<void(PlanesTest&)> write;
    std::function<bool(unsigned, unsigned)> printable;  // card column, card row
    bool loadFails;
};

TEST_F(PlanesTest, MaskLimitsTheBlackPlane)
{
    using P = PlanesTest;
    auto topHalf = [](unsigned, unsigned y) { return y < 508; };
    auto leftHalf = [](unsigned x, unsigned) { return x < 328; };
    auto all = [](unsigned, unsigned) { return true; };
    const MaskCase cases[] = {
        {"no mask", G470C, "", 1, [](P&) {}, all, true},
        {"not a bitmap", G470C, "", 1,
         [](P& t) {
             FILE* f = fopen(t.m_root.File(G470C, "kValid.bmp").c_str(), "wb");
             fputs("BM this is no bitmap", f);
             fclose(f);
         },
         all, true},
        {"portrait 648 x 1016, only stretched", G470C, "", 1,
         [&](P& t) { t.WriteMask(G470C, "kValid.bmp", 648, 1016, topHalf); }, topHalf, false},
        {"landscape 1016 x 648, turned a quarter", G470C, "", 1,
         [](P& t) {
             t.WriteMask(G470C, "kValid.bmp", 1016, 648, [](int x, int) { return x < 508; });
         },
         [](unsigned, unsigned y) { return y >= 508; }, false},
        {"one black pixel, stretched over the card", G470C, "", 1,
         [](P& t) { t.WriteMask(G470C, "kValid.bmp", 1, 1, [](int, int) { return true; }); }, all,
         false},
        {"white-is-0 palette at the page's size", G470C, "", 1,
         [](P& t) {
             t.WriteMask(
                 G470C, "kValid.bmp", 656, 1016, [](int x, int y) { return x < 328 && y < 508; },
                 true);
         },
         [](unsigned x, unsigned y) { return x < 328 && y < 508; }, false},
        {"white-is-0 palette, landscape", G470C, "", 1,
         [](P& t) {
             t.WriteMask(
                 G470C, "kValid.bmp", 1016, 648, [](int x, int) { return x < 508; }, true);
         },
         [](unsigned, unsigned y) { return y >= 508; }, false},
        {"1-bit", G470C, "", 1,
         [&](P& t) { t.Write1BitMask(G470C, "kValid.bmp", 656, 1016, leftHalf); }, leftHalf, false},
        {"24-bit", G470C, "", 1,
         [&](P& t) { t.Write24BitMask(G470C, "kValid.bmp", 656, 1016, topHalf); }, topHalf, false},
        {"turned with the page", G470C, "Rotation=1", 1,
         [](P& t) {
             t.WriteMask(G470C, "kValid.bmp", 656, 1016,
                         [](int x, int y) { return x < 328 && y < 508; });
         },
         [](unsigned x, unsigned y) { return x >= 328 && y >= 508; }, false},
        {"back side", G470C, "DualSidePrinting=1", 2,
         [&](P& t) {
             t.WriteMask(G470C, "kValid.bmp", 656, 1016, topHalf);
             t.WriteMask(G470C, "kValidR.bmp", 656, 1016, [](int, int y) { return y >= 508; });
         },
         [](unsigned, unsigned y) { return y >= 508; }, false},
        {"DA6900", DA6900, "", 1,
         [&](P& t) { t.WriteMask(DA6900, "kValid.bmp", 656, 1016, topHalf); }, topHalf, false},
        {"V580, reversed to the page's row order", V580, "", 1,
         [](P& t) {
             t.WriteMask(V580, "kValid.bmp", 1324, 2112, [](int, int y) { return y < 1056; });
         },
         [](unsigned, unsigned y) { return y < 1056; }, false},
        {"V580, landscape", V580, "", 1,
         [](P& t) {
             t.WriteMask(V580, "kValid.bmp", 2112, 1324, [](int x, int) { return x < 1056; });
         },
         [](unsigned, unsigned y) { return y >= 1056; }, false},
    };
    for (const MaskCase& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* name : {"kValid.bmp", "kValidR.bmp"})
            std::remove(m_root.File(c.model, name).c_str());
        c.write(*this);
        const bool v580 = c.model == V580;
        const unsigned w = v580 ? 1324 : 656, h = v580 ? 2112 : 1016;
        kvtest::TestJob job(c.model, "Rbn=0 " + c.options);
        job.Page(c.page, w, h, v580 ? 600 : 300, v580 ? 600 : 300);
        LogCapture log;
        std::unique_ptr<RbnType> rbn = MakeRibbon(job.info, BlackPage(w, h));
        EXPECT_EQ(Has(log.Messages(), "Load kValid bitmap failed"), c.loadFails);
        Sent s = SendOn(c.model, [&] { return rbn->PrintK(); });
        EXPECT_TRUE(s.ok);
        ASSERT_EQ(s.panels("Black").size(), 1u);
        kvemu::Picture pic;
        ASSERT_TRUE(kvemu::panelPicture(*s.panels("Black")[0], c.model, pic));
        ASSERT_EQ(pic.width, int(w));
        ASSERT_EQ(pic.height, int(h));
        EXPECT_EQ(InkMismatches(pic, c.printable), 0);
    }
}

// The mask fitted to one page serves the next pages only while its file
// stays as it was: written anew (same size) it limits the next page anew.
TEST_F(PlanesTest, MaskWrittenAnewBetweenPagesTakesEffect)
{
    auto printed = [&](std::function<bool(unsigned, unsigned)> printable) {
        kvtest::TestJob job(G470C, "Rbn=0");
        job.Page(1, 656, 1016);
        std::unique_ptr<RbnType> rbn = MakeRibbon(job.info, BlackPage(656, 1016));
        Sent s = SendOn(G470C, [&] { return rbn->PrintK(); });
        ASSERT_EQ(s.panels("Black").size(), 1u);
        kvemu::Picture pic;
        ASSERT_TRUE(kvemu::panelPicture(*s.panels("Black")[0], G470C, pic));
        EXPECT_EQ(InkMismatches(pic, printable), 0);
    };
    WriteMask(G470C, "kValid.bmp", 656, 1016, [](int, int y) { return y < 508; });
    printed([](unsigned, unsigned y) { return y < 508; });
    printed([](unsigned, unsigned y) { return y < 508; });
    WriteMask(G470C, "kValid.bmp", 656, 1016, [](int, int y) { return y >= 508; });
    printed([](unsigned, unsigned y) { return y >= 508; });
}

// A mask that marks nothing: the black plane is made but empty, nothing of
// it is sent, and the page's black prints through the colour planes.
TEST_F(PlanesTest, BlankMaskLeavesTheBlackToTheColourPlanes)
{
    WriteMask(G470C, "kValid.bmp", 656, 1016, [](int, int) { return false; });
    kvtest::TestJob job(G470C, "Rbn=0");
    std::unique_ptr<RbnType> rbn = MakeRibbon(job.info, BlackPage(656, 1016));
    EXPECT_TRUE(rbn->SideVaild());
    Sent s = SendPage(*rbn, G470C);
    EXPECT_TRUE(s.ok);
    EXPECT_TRUE(s.panels("Black").empty());
    for (const char* name : {"Yellow", "Magenta", "Cyan"})
        EXPECT_TRUE(s.payload(name) == std::vector<uint8_t>(656 * 1016, 255)) << name;
}

// On the black-only path the mask is fitted to the black panel's size, and
// the dots outside it are never sent.
TEST_F(PlanesTest, BlackOnlyPathFitsTheMaskToThePanel)
{
    WriteMask(G470C, "kValid.bmp", 656, 1016, [](int, int y) { return y >= 400; });
    kvtest::TestJob job(G470C, "Rbn=10 ResolutionMono=2");
    std::unique_ptr<RbnType> rbn = MakeRibbon(job.info, BlackPage(656, 1016));
    Sent s = SendPage(*rbn, G470C);
    EXPECT_TRUE(s.ok);
    EXPECT_EQ(s.emu.transcript(),
              "SETK x=0 y=800 w=656 h=1232 dpi=2\n"
              "PANEL name=Black side=0 w=656 h=1232 rbn=10 ptype=0 top=800 bytes=808192\n");
    EXPECT_TRUE(s.payload("Black") == std::vector<uint8_t>(656 * 1232, 255));
}

// ---------------------------------------------------------------------------
// The colour planes hold the complements of blue, green and red; only
// pixels that are exactly black leave them for the black plane.

TEST_F(PlanesTest, ColourPlanesAndPureBlack)
{
    kvtest::TestJob job(G470C, "Rbn=0");
    xImage* page = CardPage(G470C);
    PaintCard(*page, G470C, 0, 9, 0, 0, Bgr{10, 20, 30});
    PaintCard(*page, G470C, 10, 19, 0, 0, Bgr{0, 0, 1});
    PaintCard(*page, G470C, 20, 29, 0, 0, kBlack);
    std::unique_ptr<RbnType> rbn = MakeRibbon(job.info, page);
    Sent s = SendPage(*rbn, G470C);
    EXPECT_TRUE(s.ok);
    auto plane = [](BYTE a, BYTE b, BYTE c) {
        return WireRows(G470C, 656, 0, 1016, [=](unsigned x, unsigned row) {
            return row != 0 ? 0 : x < 10 ? a : x < 20 ? b : x < 30 ? c : 0;
        });
    };
    EXPECT_TRUE(s.payload("Yellow") == plane(245, 255, 0));
    EXPECT_TRUE(s.payload("Magenta") == plane(235, 255, 0));
    EXPECT_TRUE(s.payload("Cyan") == plane(225, 254, 0));
    EXPECT_TRUE(s.payload("Black") == plane(0, 0, 255));
}

// ---------------------------------------------------------------------------
// The black plane brought to the black panel's size: stretched with the box
// filter, or shrunk with Lanczos-3 and made two-level again.

TEST_F(PlanesTest, BlackPlaneStretchedToATallerPanel)
{
    auto inked = [](unsigned x, unsigned row) {
        return row >= 100 && row <= 199 && x <= (row - 100) * 3;
    };
    kvtest::TestJob job(G470C, "Rbn=0 ResolutionMono=4");
    xImage* page = CardPage(G470C);
    PaintCard(*page, G470C, 0, 655, 100, 199, [&](unsigned x, unsigned row) {
        return inked(x, row) ? kBlack : Bgr{255, 255, 255};
    });
    std::unique_ptr<RbnType> rbn = MakeRibbon(job.info, page);
    Sent s = SendOn(G470C, [&] { return rbn->PrintK(); });
    EXPECT_TRUE(s.ok);
    EXPECT_EQ(s.emu.transcript(),
              "SETK x=0 y=0 w=656 h=4064 dpi=4\n"
              "PANEL name=Black side=0 w=656 h=4064 rbn=0 ptype=0 top=0 bytes=2665984\n");
    EXPECT_TRUE(s.payload("Black") == WireRows(G470C, 656, 0, 4064, [&](unsigned x, unsigned row) {
                    return inked(x, row / 4) ? 255 : 0;
                }));
}

TEST_F(PlanesTest, BlackPlaneShrunkKeepsThinLinesTwoLevel)
{
    // A 600 x 600 dpi page on 300 x 300 dpi panels: a one-dot line in
    // column 601 over the page rows 200 to 399 and a 40-dot square.
    kvtest::TestJob job(G470C, "Rbn=0");
    job.Page(1, 1312, 2032, 600, 600);
    xImage* page = WhitePage(1312, 2032);
    PaintCard(*page, G470C, 601, 601, 200, 399, kBlack);
    PaintCard(*page, G470C, 1000, 1039, 1000, 1039, kBlack);
    std::unique_ptr<RbnType> rbn = MakeRibbon(job.info, page);
    Sent s = SendOn(G470C, [&] { return rbn->PrintK(); });
    EXPECT_TRUE(s.ok);
    ASSERT_EQ(s.panels("Black").size(), 1u);
    EXPECT_EQ(s.panels("Black")[0]->line(),
              "PANEL name=Black side=0 w=656 h=1016 rbn=0 ptype=0 top=0 bytes=666496");
    long grey = 0;
    for (uint8_t v : s.payload("Black"))
        if (v != 0 && v != 255) ++grey;
    EXPECT_EQ(grey, 0);
    kvemu::Picture pic;
    ASSERT_TRUE(kvemu::panelPicture(*s.panels("Black")[0], G470C, pic));
    auto ink = [&](unsigned x, unsigned y) { return pic.grey[size_t(y) * 656 + x] == 0; };
    for (unsigned y = 102; y <= 197; ++y) EXPECT_TRUE(ink(300, y) || ink(301, y)) << y;
    for (unsigned y = 502; y <= 517; ++y)
        for (unsigned x = 502; x <= 517; ++x) EXPECT_TRUE(ink(x, y)) << x << "," << y;
    EXPECT_FALSE(ink(300, 50));
    EXPECT_FALSE(ink(480, 510));
}

// A plane larger than its panel on one axis only is shrunk all the same:
// Lanczos-3 to the panel's size, then two levels at 55, even when the other
// axis grows. The reference is the image library's own Lanczos-3 of the
// plane, cut at 55. One-dot lines in both directions: the box filter would
// leave them grey.
struct OneAxisCase {
    const char* what;
    std::string options;
    unsigned width, height, resX, resY;  // of the page
    unsigned panelHeight;                // the panel is 656 wide
};

TEST_F(PlanesTest, BlackPlaneLargerOnOneAxisIsShrunkTwoLevel)
{
    const OneAxisCase cases[] = {
        {"wider, shorter than a 1200 dpi panel", "Rbn=0 ResolutionMono=4", 1312, 2032, 600, 600, 4064},
        {"higher, as wide", "Rbn=0", 656, 2032, 300, 600, 1016},
    };
    auto inked = [](unsigned x, unsigned row) {
        return (x == 601 && row >= 200 && row <= 399) || (row == 1001 && x >= 100 && x <= 499);
    };
    for (const OneAxisCase& c : cases) {
        SCOPED_TRACE(c.what);
        kvtest::TestJob job(G470C, c.options);
        job.Page(1, c.width, c.height, c.resX, c.resY);
        ASSERT_EQ(unsigned(job.info.OutputMonoWidth()), 656u);
        ASSERT_EQ(unsigned(job.info.OutputMonoHeight()), c.panelHeight);

        // The plane as the black's extraction makes it: 255 where the page
        // is pure black, in the page's memory rows.
        xImage keepLibrary;
        FIBITMAP* plane = FreeImage_Allocate(int(c.width), int(c.height), 8);
        ASSERT_NE(plane, nullptr);
        for (unsigned row = 0; row < c.height; ++row) {
            BYTE* bits = FreeImage_GetScanLine(plane, int(MemRow(G470C, c.height, row)));
            for (unsigned x = 0; x < c.width; ++x) bits[x] = inked(x, row) ? 255 : 0;
        }
        FIBITMAP* shrunk = FreeImage_Rescale(plane, 656, int(c.panelHeight), FILTER_LANCZOS3);
        FreeImage_Unload(plane);
        ASSERT_NE(shrunk, nullptr);
        ASSERT_EQ(FreeImage_GetBPP(shrunk), 8u);
        std::vector<uint8_t> want = WireRows(G470C, 656, 0, c.panelHeight, [&](unsigned x, unsigned row) {
            const BYTE v = FreeImage_GetScanLine(shrunk, int(MemRow(G470C, c.panelHeight, row)))[x];
            return v > 55 ? 255 : 0;
        });
        FreeImage_Unload(shrunk);
        long wantInk = 0;
        for (uint8_t v : want) wantInk += v == 255;
        ASSERT_GT(wantInk, 0) << "the lines vanished from the reference";

        xImage* page = WhitePage(c.width, c.height);
        PaintCard(*page, G470C, 0, c.width - 1, 0, c.height - 1, [&](unsigned x, unsigned row) {
            return inked(x, row) ? kBlack : Bgr{255, 255, 255};
        });
        std::unique_ptr<RbnType> rbn = MakeRibbon(job.info, page);
        Sent s = SendOn(G470C, [&] { return rbn->PrintK(); });
        EXPECT_TRUE(s.ok);
        ASSERT_EQ(s.panels("Black").size(), 1u);
        EXPECT_EQ(s.panels("Black")[0]->num("w"), 656);
        EXPECT_EQ(s.panels("Black")[0]->num("h"), long(c.panelHeight));
        const std::vector<uint8_t> got = s.payload("Black");
        ASSERT_EQ(got.size(), want.size());
        long grey = 0, differ = 0;
        for (size_t i = 0; i < got.size(); ++i) {
            grey += got[i] != 0 && got[i] != 255;
            differ += got[i] != want[i];
        }
        EXPECT_EQ(grey, 0) << "bytes neither 0 nor 255 in the black panel";
        EXPECT_EQ(differ, 0) << "bytes other than Lanczos-3 and the threshold give, of " << got.size();
    }
}

// ---------------------------------------------------------------------------
// The black-only path's halftone.

struct TableCase {
    int model;
    std::string options;
    unsigned width, height, res;  // of the page
    unsigned panelHeight;
    int table;
};

TEST_F(PlanesTest, OrderedDitherTableFollowsTheBlackDpiMode)
{
    const TableCase cases[] = {
        {G470C, "", 656, 1016, 300, 1016, 0},
        {G470C, "ResolutionMono=2", 656, 1016, 300, 2032, 1},
        {DA6900, "ResolutionMono=4", 656, 1016, 300, 4064, 2},
        {V580, "", 1324, 2112, 600, 2112, 3},
    };
    // 94 lies well between the thresholds of every table.
    const BYTE grey = 94;
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.table);
        kvtest::TestJob job(c.model, "Rbn=0 MonoPrint=1 Halftone=1 " + c.options);
        job.Page(1, c.width, c.height, c.res, c.res);
        xImage* page = WhitePage(c.width, c.height);
        memset(page->GetBits(), grey, page->GetDataSize());
        std::unique_ptr<RbnType> rbn = MakeRibbon(job.info, page);
        Sent s = SendPage(*rbn, c.model);
        EXPECT_TRUE(s.ok);
        const std::vector<uint8_t> sent = s.payload("Black");
        ASSERT_EQ(sent.size(), size_t(c.width) * c.panelHeight);
        // The whole plane goes out in memory order: compare with the dither
        // of each table.
        for (int t = 0; t < 4; ++t) {
            xImage expect;
            ASSERT_TRUE(expect.Create(c.width, c.panelHeight, 24));
            memset(expect.GetBits(), grey, expect.GetDataSize());
            ASSERT_TRUE(expect.OrderDitherByte(t));
            std::vector<uint8_t> k(expect.GetBits(), expect.GetBits() + expect.GetDataSize());
            for (uint8_t& v : k) v = v == 0 ? 255 : 0;
            EXPECT_EQ(sent == k, t == c.table) << "table " << t;
        }
    }
}

TEST_F(PlanesTest, ThresholdAndDiffusionHalftones)
{
    {
        kvtest::TestJob job(G470C, "Rbn=0 MonoPrint=1 Halftone=2");
        xImage* page = CardPage(G470C);
        PaintCard(*page, G470C, 0, 655, 0, 99, Bgr{100, 100, 100});
        PaintCard(*page, G470C, 0, 655, 100, 199, Bgr{200, 200, 200});
        std::unique_ptr<RbnType> rbn = MakeRibbon(job.info, page);
        Sent s = SendPage(*rbn, G470C);
        EXPECT_TRUE(s.ok);
        EXPECT_TRUE(s.payload("Black") == WireRows(G470C, 656, 0, 1016, [](unsigned, unsigned row) {
                        return row < 100 ? 255 : 0;
                    }));
    }
    {
        kvtest::TestJob job(G470C, "Rbn=0 MonoPrint=1 Halftone=0");
        xImage* page = CardPage(G470C);
        memset(page->GetBits(), 128, page->GetDataSize());
        std::unique_ptr<RbnType> rbn = MakeRibbon(job.info, page);
        Sent s = SendPage(*rbn, G470C);
        EXPECT_TRUE(s.ok);
        long ink = 0, other = 0;
        for (uint8_t v : s.payload("Black")) {
            if (v == 255)
                ++ink;
            else if (v != 0)
                ++other;
        }
        EXPECT_EQ(other, 0);
        EXPECT_NEAR(double(ink) / (656 * 1016), 0.5, 0.05);
    }
}

// The K-only ribbon always halftones the page, even with MonoPrint off: a
// grey area prints in black dots, within its own rows.
TEST_F(PlanesTest, KOnlyRibbonAlwaysTakesTheBlackOnlyPath)
{
    kvtest::TestJob job(G470C, "Rbn=10 MonoPrint=0");
    xImage* page = CardPage(G470C);
    PaintCard(*page, G470C, 0, 655, 300, 399, Bgr{128, 128, 128});
    std::unique_ptr<RbnType> rbn = MakeRibbon(job.info, page);
    Sent s = SendPage(*rbn, G470C);
    EXPECT_TRUE(s.ok);
    ASSERT_EQ(s.panels("Black").size(), 1u);
    const kvemu::Command& k = *s.panels("Black")[0];
    EXPECT_GE(k.num("top"), 300);
    EXPECT_LE(k.num("top") + k.num("h"), 400);
    EXPECT_GT(k.num("h"), 90);
}

// ---------------------------------------------------------------------------
// White planes and sides.

struct Probe : RbnYMCK {
    Probe(const JobInfo& info) : RbnYMCK(info, nullptr) {}
    using RbnType::m_C;
    using RbnType::m_K;
    using RbnType::m_M;
    using RbnType::m_Y;
};

TEST_F(PlanesTest, WhitePlanes)
{
    xImage empty;
    EXPECT_TRUE(RbnType::IsWhite(nullptr));
    EXPECT_TRUE(RbnType::IsWhite(&empty));
    xImage plane;
    ASSERT_TRUE(plane.Create(5, 3, 8));  // rows of 5 dots in 8 bytes
    EXPECT_TRUE(RbnType::IsWhite(&plane));
    plane.GetBits()[plane.GetDataSize() - 1] = 1;  // padding of the last row
    EXPECT_FALSE(RbnType::IsWhite(&plane));

    kvtest::TestJob job(G470C, "Rbn=0");
    Probe probe(job.info);
    EXPECT_FALSE(probe.SideVaild());
    for (xImage* p : {&probe.m_Y, &probe.m_M, &probe.m_C, &probe.m_K}) {
        ASSERT_TRUE(p->Create(8, 8, 8));
        EXPECT_FALSE(probe.SideVaild());
        p->GetBits()[9] = 7;
        EXPECT_TRUE(probe.SideVaild());
        p->Destory();
    }
}

// ---------------------------------------------------------------------------
// Log lines of plane making and of the end of the object.

TEST_F(PlanesTest, LogLinesOfTheNormalPath)
{
    kvtest::TestJob job(G470C, "Rbn=4");
    xImage* page = CardPage(G470C);
    const std::string p = Ptr(page);
    LogCapture log;
    std::unique_ptr<RbnType> rbn = MakeRibbon(job.info, page);
    rbn.reset();
    EXPECT_EQ(
        log.Messages(),
        (Lines{"Method ExtractK in, pxImage: " + p, "Load kValid bitmap failed",
               "Method YMCToOutputSize in, pxImage: " + p, "Method KToOutputSize in",
               "Method ExtractYMC in, pxImage: " + p, "Delete xImage instance in ribbon type."}));
    EXPECT_TRUE(log.AllDebug());
}

TEST_F(PlanesTest, LogLinesOfTheBlackOnlyPath)
{
    kvtest::TestJob job(G470C, "Rbn=0 MonoPrint=1 Halftone=1");
    xImage* page = CardPage(G470C);
    const std::string p = Ptr(page);
    LogCapture log;
    std::unique_ptr<RbnType> rbn = MakeRibbon(job.info, page);
    EXPECT_EQ(log.Messages(),
              (Lines{"Method CreateMonoPage in, pxImage: " + p, "Method ExtractK in, pxImage: " + p,
                     "Load kValid bitmap failed"}));
    EXPECT_TRUE(log.AllDebug());
}

// Without a page nothing is made, nothing inked, nothing deleted.
TEST_F(PlanesTest, NoPage)
{
    for (int rbnCode : {0, 2, 4, 10, 13}) {
        for (const char* mono : {"MonoPrint=0", "MonoPrint=1"}) {
            SCOPED_TRACE(testing::Message() << rbnCode << " " << mono);
            kvtest::TestJob job(G470C, "Rbn=" + std::to_string(rbnCode) + " " + mono);
            LogCapture log;
            std::unique_ptr<RbnType> rbn = MakeRibbon(job.info, nullptr);
            ASSERT_TRUE(rbn);
            EXPECT_FALSE(rbn->SideVaild());
            Sent s = SendOn(G470C, [&] { return rbn->PrintYMC() && rbn->PrintK(); });
            EXPECT_TRUE(s.ok);
            EXPECT_EQ(s.emu.transcript(), "");
            rbn.reset();
            EXPECT_FALSE(Has(log.Messages(), "Delete xImage instance in ribbon type."));
        }
    }
}

}  // namespace
