// The colour ribbons' panels as the emulated printer receives them: which
// panels, in which order, with which area commands, windows and rows.
#include "ribbon_helpers.h"

#include "log_capture.h"

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace rbtest;
using Lines = std::vector<std::string>;

std::string Format(const char* fmt, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0,
                   long f = 0)
{
    char buf[256];
    snprintf(buf, sizeof buf, fmt, a, b, c, d, e, f);
    return buf;
}

std::string Panel(const char* name, long w, long h, long top, long rbn)
{
    return std::string("PANEL name=") + name +
           Format(" side=0 w=%ld h=%ld rbn=%ld ptype=0 top=%ld bytes=%ld\n", w, h, rbn, top, w * h);
}

std::string Area(const char* cmd, long y, long w, long h, long dpi)
{
    return std::string(cmd) + Format(" x=0 y=%ld w=%ld h=%ld dpi=%ld\n", y, w, h, dpi);
}

bool Has(const Lines& lines, const std::string& line)
{
    for (const std::string& l : lines)
        if (l == line) return true;
    return false;
}

class SendTest : public RibbonTest {};

// ---------------------------------------------------------------------------
// The K-only ribbon's band: ink in card rows 100 to 199, each row a
// different length so that the order of the rows shows.

struct BandCase {
    int model;
    unsigned width, height, res;
    std::string transcript;
};

TEST_F(SendTest, KOnlyBandCoversTheInkedRowsOnly)
{
    const BandCase cases[] = {
        {G470C, 656, 1016, 300, Area("SETK", 100, 656, 100, 1) + Panel("Black", 656, 100, 100, 10)},
        {DA6900, 656, 1016, 300,
         Area("SETK", 100, 656, 100, 1) + Panel("Black", 656, 100, 100, 10)},
        {V580, 1324, 2112, 600, Panel("Black", 1324, 100, 100, 10)},
    };
    auto inked = [](unsigned x, unsigned row) {
        return row >= 100 && row <= 199 && x <= (row - 100) * 3;
    };
    for (const BandCase& c : cases) {
        SCOPED_TRACE(c.model);
        kvtest::TestJob job(c.model, "Rbn=10");
        job.Page(1, c.width, c.height, c.res, c.res);
        xImage* page = WhitePage(c.width, c.height);
        for (unsigned r = 100; r <= 199; ++r)
            PaintCard(*page, c.model, 0, (r - 100) * 3, r, r, kBlack);
        std::unique_ptr<RbnType> rbn = MakeRibbon(job.info, page);
        ASSERT_TRUE(rbn->SideVaild());
        Sent s = SendPage(*rbn, c.model);
        EXPECT_TRUE(s.ok);
        EXPECT_EQ(s.emu.transcript(), c.transcript);
        EXPECT_TRUE(s.payload("Black") ==
                    WireRows(c.model, c.width, 100, 100,
                             [&](unsigned x, unsigned row) { return inked(x, row) ? 255 : 0; }));
    }
}

// ---------------------------------------------------------------------------
// The half ribbons' colour window: from the first inked row, at most half
// the card. The black panel goes out whole all the same.

struct HalfCase {
    int model;
    int rbn;
    unsigned inkTop, inkBottom;  // card rows of the colour ink
    unsigned y, h;               // the window
};

TEST_F(SendTest, HalfRibbonsSendAtMostHalfTheCardFromTheFirstInkedRow)
{
    const HalfCase cases[] = {
        {G470C, 2, 100, 799, 100, 508},  {G470C, 2, 100, 299, 100, 200},
        {V580, 2, 100, 1299, 100, 1056}, {V580, 2, 100, 299, 100, 200},
        {G470C, 13, 100, 799, 100, 508}, {DA6900, 13, 100, 299, 100, 200},
    };
    for (const HalfCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.model << " Rbn=" << c.rbn << " rows " << c.inkTop << ".." << c.inkBottom);
        const bool v580 = c.model == V580;
        const unsigned w = v580 ? 1324 : 656, h = v580 ? 2112 : 1016, res = v580 ? 600 : 300;
        kvtest::TestJob job(c.model, "Rbn=" + std::to_string(c.rbn));
        job.Page(1, w, h, res, res);
        xImage* page = WhitePage(w, h);
        auto colour = [](unsigned x, unsigned row) {
            return Bgr{BYTE(row & 0xFF), BYTE(x & 0xFF), 40};
        };
        PaintCard(*page, c.model, 0, w - 1, c.inkTop, c.inkBottom, colour);
        // Pure black below the colour: it leaves the page for the black
        // plane before the colour window is looked for.
        PaintCard(*page, c.model, 0, 9, h - 20, h - 11, kBlack);
        std::unique_ptr<RbnType> rbn = MakeRibbon(job.info, page);
        LogCapture log;
        Sent s = SendPage(*rbn, c.model);
        EXPECT_TRUE(s.ok);

        std::string expected = v580 ? "" : Area("SETYMC", c.y, w, c.h, 1);
        for (const char* name : {"Yellow", "Magenta", "Cyan"})
            expected += Panel(name, w, c.h, c.y, c.rbn);
        if (!v580) expected += Area("SETK", 0, w, h, 1);
        expected += Panel("Black", w, h, 0, c.rbn);
        if (c.rbn == 13 && !v580)
            expected += Area("SETO", 0, 656, 1016, 1) + Panel("OverCort", 656, 1016, 0, 13);
        EXPECT_EQ(s.emu.transcript(), expected);
        EXPECT_TRUE(Has(log.Messages(), Format("Rect left:%ld, right: %ld, top: %ld, bottom: %ld",
                                               0, w, c.y, c.h)));

        auto inBand = [&](unsigned row) { return row >= c.inkTop && row <= c.inkBottom; };
        EXPECT_TRUE(s.payload("Yellow") ==
                    WireRows(c.model, w, c.y, c.h, [&](unsigned x, unsigned row) {
                        return inBand(row) ? 255 - colour(x, row).b : 0;
                    }));
        EXPECT_TRUE(s.payload("Magenta") ==
                    WireRows(c.model, w, c.y, c.h, [&](unsigned x, unsigned row) {
                        return inBand(row) ? 255 - colour(x, row).g : 0;
                    }));
        EXPECT_TRUE(s.payload("Cyan") ==
                    WireRows(c.model, w, c.y, c.h,
                             [&](unsigned, unsigned row) { return inBand(row) ? 255 - 40 : 0; }));
    }
}

// ---------------------------------------------------------------------------
// Panel order and area commands per ribbon, model and resolution, for a
// side with colour and black ink.

struct OrderCase {
    int model;
    std::string options;
    std::string transcript;
};

std::string FullColour(long w, long h, long dpi, long rbn, bool area)
{
    std::string t = area ? Area("SETYMC", 0, w, h, dpi) : "";
    for (const char* name : {"Yellow", "Magenta", "Cyan"}) t += Panel(name, w, h, 0, rbn);
    return t;
}
std::string WholeBlack(long w, long h, long dpi, long rbn, bool area)
{
    return (area ? Area("SETK", 0, w, h, dpi) : "") + Panel("Black", w, h, 0, rbn);
}
std::string Overlay(long rbn)
{
    return Area("SETO", 0, 656, 1016, 1) + Panel("OverCort", 656, 1016, 0, rbn);
}

TEST_F(SendTest, PanelOrderAndAreaCommandsPerRibbonAndModel)
{
    const OrderCase cases[] = {
        {G470C, "Rbn=0", FullColour(656, 1016, 1, 0, true) + WholeBlack(656, 1016, 1, 0, true)},
        {G470C, "Rbn=4",
         FullColour(656, 1016, 1, 4, true) + WholeBlack(656, 1016, 1, 4, true) + Overlay(4)},
        {DA6900, "Rbn=4",
         FullColour(656, 1016, 1, 4, true) + WholeBlack(656, 1016, 1, 4, true) + Overlay(4)},
        {V580, "Rbn=4", FullColour(1324, 2112, 0, 4, false) + WholeBlack(1324, 2112, 0, 4, false)},
        {V580, "Rbn=0", FullColour(1324, 2112, 0, 0, false) + WholeBlack(1324, 2112, 0, 0, false)},
        // Black only: the whole black plane, then the overlay where there is one.
        {G470C, "Rbn=0 MonoPrint=1", WholeBlack(656, 1016, 1, 0, true)},
        {G470C, "Rbn=4 MonoPrint=1", WholeBlack(656, 1016, 1, 4, true) + Overlay(4)},
        {V580, "Rbn=4 MonoPrint=1", WholeBlack(1324, 2112, 0, 4, false)},
        // Higher resolutions: the overlay stays 656 x 1016 at dpi mode 1.
        {G470C, "Rbn=4 ResolutionColor=2 ResolutionMono=4",
         FullColour(656, 2032, 2, 4, true) + WholeBlack(656, 4064, 4, 4, true) + Overlay(4)},
        {DA6900, "Rbn=0 ResolutionMono=2",
         FullColour(656, 1016, 1, 0, true) + WholeBlack(656, 2032, 2, 0, true)},
        {G470C, "Rbn=4 MonoPrint=1 ResolutionMono=2",
         WholeBlack(656, 2032, 2, 4, true) + Overlay(4)},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.model << " " << c.options);
        const bool v580 = c.model == V580;
        kvtest::TestJob job(c.model, c.options);
        job.Page(1, v580 ? 1324 : 656, v580 ? 2112 : 1016, v580 ? 600 : 300, v580 ? 600 : 300);
        xImage* page = CardPage(c.model);
        PaintCard(*page, c.model, 0, 99, 10, 19, Bgr{10, 20, 30});
        PaintCard(*page, c.model, 0, 9, 30, 39, kBlack);
        std::unique_ptr<RbnType> rbn = MakeRibbon(job.info, page);
        EXPECT_TRUE(rbn->SideVaild());
        Sent s = SendPage(*rbn, c.model);
        EXPECT_TRUE(s.ok);
        EXPECT_EQ(s.emu.transcript(), c.transcript);
    }
}

// The overlay holds 200 everywhere without an erase mask.
TEST_F(SendTest, OverlayIsSentWholeAt200)
{
    kvtest::TestJob job(G470C, "Rbn=4");
    std::unique_ptr<RbnType> rbn = MakeRibbon(job.info, CardPage(G470C));
    Sent s = SendPage(*rbn, G470C);
    EXPECT_TRUE(s.ok);
    EXPECT_TRUE(s.payload("OverCort") == std::vector<uint8_t>(656 * 1016, 200));
    ASSERT_EQ(s.panels("OverCort").size(), 1u);
    const kvemu::Command& o = *s.panels("OverCort")[0];
    EXPECT_EQ(std::string(o.raw.begin() + 8, o.raw.begin() + 16), "OverCort");
    EXPECT_EQ(o.raw[16], 0xFF);
}

// ---------------------------------------------------------------------------
// Sides with only some of the inks.

struct InkCase {
    const char* what;
    Bgr colour;  // of the colour block; white for none
    std::string colourPanels;
    const char* whiteLine;
};

TEST_F(SendTest, WhiteColourPlanesAreSkipped)
{
    const InkCase cases[] = {
        {"cyan only", Bgr{255, 255, 0},
         Area("SETYMC", 0, 656, 1016, 1) + Panel("Cyan", 656, 1016, 0, 0),
         "isWhiteY: 1, isWhiteM: 1, isWhiteC: 0"},
        {"yellow and magenta", Bgr{0, 0, 255},
         Area("SETYMC", 0, 656, 1016, 1) + Panel("Yellow", 656, 1016, 0, 0) +
             Panel("Magenta", 656, 1016, 0, 0),
         "isWhiteY: 0, isWhiteM: 0, isWhiteC: 1"},
        {"no colour ink", Bgr{255, 255, 255}, "", "isWhiteY: 1, isWhiteM: 1, isWhiteC: 1"},
    };
    for (const InkCase& c : cases) {
        SCOPED_TRACE(c.what);
        kvtest::TestJob job(G470C, "Rbn=0");
        xImage* page = CardPage(G470C);
        PaintCard(*page, G470C, 0, 99, 10, 19, c.colour);
        PaintCard(*page, G470C, 0, 9, 30, 39, kBlack);
        std::unique_ptr<RbnType> rbn = MakeRibbon(job.info, page);
        LogCapture log;
        Sent s = SendPage(*rbn, G470C);
        EXPECT_TRUE(s.ok);
        EXPECT_EQ(s.emu.transcript(), c.colourPanels + WholeBlack(656, 1016, 1, 0, true));
        EXPECT_TRUE(Has(log.Messages(), c.whiteLine));
    }
}

// Only the cyan plane has ink: its rows are the block's, 255 - red.
TEST_F(SendTest, CyanPanelCarriesTheComplementOfRed)
{
    kvtest::TestJob job(G470C, "Rbn=0");
    xImage* page = CardPage(G470C);
    PaintCard(*page, G470C, 5, 99, 10, 19, Bgr{255, 255, 55});
    std::unique_ptr<RbnType> rbn = MakeRibbon(job.info, page);
    Sent s = SendPage(*rbn, G470C);
    EXPECT_TRUE(s.ok);
    EXPECT_TRUE(s.payload("Cyan") == WireRows(G470C, 656, 0, 1016, [](unsigned x, unsigned row) {
                    return x >= 5 && x <= 99 && row >= 10 && row <= 19 ? 200 : 0;
                }));
}

// A blank side has no ink even when its overlay is full; the K-only ribbon
// sends and logs nothing for it.
TEST_F(SendTest, BlankSide)
{
    for (int rbnCode : {0, 2, 4, 10, 13}) {
        SCOPED_TRACE(rbnCode);
        kvtest::TestJob job(G470C, "Rbn=" + std::to_string(rbnCode));
        std::unique_ptr<RbnType> rbn = MakeRibbon(job.info, CardPage(G470C));
        EXPECT_FALSE(rbn->SideVaild());
    }
    kvtest::TestJob job(G470C, "Rbn=10");
    std::unique_ptr<RbnType> rbn = MakeRibbon(job.info, CardPage(G470C));
    LogCapture log;
    Sent s = SendPage(*rbn, G470C);
    EXPECT_TRUE(s.ok);
    EXPECT_EQ(s.emu.transcript(), "");
    EXPECT_EQ(log.Messages(), Lines{});
}

// ---------------------------------------------------------------------------
// Acknowledgements with the bidirectional option on.

TEST_F(SendTest, EveryAreaCommandAndPanelIsAcknowledged)
{
    kvtest::TestJob job(G470C, "Rbn=4 Bidi=1");
    xImage* page = CardPage(G470C);
    PaintCard(*page, G470C, 0, 99, 10, 19, Bgr{10, 20, 30});
    PaintCard(*page, G470C, 0, 9, 30, 39, kBlack);
    std::unique_ptr<RbnType> rbn = MakeRibbon(job.info, page);
    Sent s = SendPage(*rbn, G470C);
    EXPECT_TRUE(s.ok);
    ASSERT_EQ(s.emu.commands.size(), 8u);
    ASSERT_EQ(s.emu.exchanges.size(), 8u);
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(s.emu.exchanges[i].afterCommand, i + 1);
        EXPECT_EQ(s.emu.exchanges[i].reply, "ack 8");
    }
}

// No acknowledgement after the magenta panel: cyan, the black group and
// the overlay stay unsent. The back channel closes, so the read fails at
// once instead of waiting for its time-out.
TEST_F(SendTest, MissingAcknowledgementStopsTheSide)
{
    kvtest::TestJob job(G470C, "Rbn=4 Bidi=1");
    xImage* page = CardPage(G470C);
    PaintCard(*page, G470C, 0, 99, 10, 19, Bgr{10, 20, 30});
    PaintCard(*page, G470C, 0, 9, 30, 39, kBlack);
    std::unique_ptr<RbnType> rbn = MakeRibbon(job.info, page);
    kvemu::Script script;
    script.faults.push_back(kvemu::FaultRule(kvemu::Fault::CloseBack, -1, "name=Magenta"));
    auto t0 = std::chrono::steady_clock::now();
    Sent s = SendPage(*rbn, G470C, script);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(s.emu.transcript(), Area("SETYMC", 0, 656, 1016, 1) +
                                      Panel("Yellow", 656, 1016, 0, 4) +
                                      Panel("Magenta", 656, 1016, 0, 4));
    EXPECT_EQ(s.emu.exchanges.size(), 3u);
    EXPECT_LT(took, 10.0);
}

// A failed area command: no panel of its group follows.
TEST_F(SendTest, FailedAreaCommandSendsNoPanel)
{
    kvtest::TestJob job(G470C, "Rbn=10 Bidi=1");
    xImage* page = CardPage(G470C);
    PaintCard(*page, G470C, 0, 9, 30, 39, kBlack);
    std::unique_ptr<RbnType> rbn = MakeRibbon(job.info, page);
    kvemu::Script script;
    script.faults.push_back(kvemu::FaultRule(kvemu::Fault::CloseBack, -1, "SETK"));
    Sent s = SendPage(*rbn, G470C, script);
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(s.emu.transcript(), Area("SETK", 30, 656, 10, 1));
}

// ---------------------------------------------------------------------------
// The DA6900's overlay, cleared over the erase mask and its margin. The mask
// arrives top row first; the overlay goes out bottom row first like the
// other planes.

struct CombiCase {
    std::string options;
    int rbn;
    unsigned maskHeight;  // 1016, or 2032 at a 300 x 600 dpi colour resolution
    int margin;
};

TEST_F(SendTest, OverlayClearedOverTheEraseAreaAndItsMargin)
{
    const CombiCase cases[] = {
        {"Rbn=4", 4, 1016, 2},
        {"Rbn=4 MarginOfNonErasable=0", 4, 1016, 0},
        {"Rbn=13 ResolutionColor=2 MarginOfNonErasable=4", 13, 2032, 4},
    };
    // The erase area: columns 100 to 199 of card rows 50 to 149.
    auto distance = [](int x, int row) {
        int dx = x < 100 ? 100 - x : x > 199 ? x - 199 : 0;
        int dy = row < 50 ? 50 - row : row > 149 ? row - 149 : 0;
        return dx + dy;
    };
    for (const CombiCase& c : cases) {
        SCOPED_TRACE(c.options);
        kvtest::TestJob job(DA6900, c.options);
        std::unique_ptr<RbnType> rbn = MakeRibbon(job.info, CardPage(DA6900));
        xImage mask;
        ASSERT_TRUE(mask.Create(656, c.maskHeight, 8));
        const unsigned scale = c.maskHeight / 1016;
        FillImage(mask, [&](unsigned x, unsigned y, unsigned) {
            return x >= 100 && x <= 199 && y >= 50 * scale && y < 150 * scale ? 0 : 255;
        });
        EXPECT_TRUE(rbn->CombiMask(&mask));
        EXPECT_EQ(mask.GetWidth(), 656u);
        EXPECT_EQ(mask.GetHeight(), 1016u);

        Sent s = SendOn(DA6900, [&] { return rbn->SendOnePage(); });
        EXPECT_TRUE(s.ok);
        EXPECT_EQ(s.emu.transcript(), Overlay(c.rbn));
        EXPECT_TRUE(s.payload("OverCort") ==
                    WireRows(DA6900, 656, 0, 1016, [&](unsigned x, unsigned row) {
                        return distance(int(x), int(row)) <= c.margin ? 0 : 200;
                    }));
    }
}

// Ribbons without an overlay combine nothing and leave the mask alone.
TEST_F(SendTest, RibbonsWithoutOverlayIgnoreTheEraseMask)
{
    kvtest::TestJob job(DA6900, "Rbn=0 ResolutionColor=2");
    std::unique_ptr<RbnType> rbn = MakeRibbon(job.info, CardPage(DA6900));
    xImage mask;
    ASSERT_TRUE(mask.Create(656, 2032, 8));
    EXPECT_TRUE(rbn->CombiMask(&mask));
    EXPECT_EQ(mask.GetHeight(), 2032u);
}

// A page without colour ink: the half-card window is logged from the scan's
// empty result, and nothing is sent for it.
TEST_F(SendTest, HalfWindowOfAPageWithoutColour)
{
    for (int model : {G470C, V580}) {
        SCOPED_TRACE(model);
        const bool v580 = model == V580;
        const unsigned w = v580 ? 1324 : 656, h = v580 ? 2112 : 1016;
        kvtest::TestJob job(model, "Rbn=2");
        job.Page(1, w, h, v580 ? 600 : 300, v580 ? 600 : 300);
        std::unique_ptr<RbnType> rbn = MakeRibbon(job.info, CardPage(model));
        LogCapture log;
        Sent s = SendOn(model, [&] { return rbn->PrintYMC(); });
        EXPECT_TRUE(s.ok);
        EXPECT_EQ(s.emu.transcript(), "");
        EXPECT_EQ(log.Messages(),
                  (Lines{Format("Rect left:0, right: %ld, top: %ld, bottom: %ld", w, h - 1, h / 2),
                         "isWhiteY: 1, isWhiteM: 1, isWhiteC: 1"}));
    }
}

// A window that reaches beyond its plane is refused before anything is
// sent: its rows would lie outside the plane's memory.
TEST_F(SendTest, WindowOutsideThePlaneIsRefused)
{
    kvtest::TestJob job(G470C, "Rbn=0");
    xImage* page = CardPage(G470C);
    PaintCard(*page, G470C, 0, 99, 10, 19, Bgr{10, 20, 30});
    PaintCard(*page, G470C, 0, 9, 30, 39, kBlack);
    std::unique_ptr<RbnType> rbn = MakeRibbon(job.info, page);
    const tagXRECT windows[] = {
        {0, 1000, 656, 100}, {0, -1, 656, 10}, {0, 0, 656, 1017}, {0, 0, 656, 0}, {0, 0, 656, -5}};
    for (const tagXRECT& r : windows) {
        SCOPED_TRACE(testing::Message() << r.top << " " << r.bottom);
        Sent s = SendOn(G470C, [&] { return !rbn->PrintK(r) && !rbn->PrintYMC(r); });
        EXPECT_TRUE(s.ok);
        EXPECT_EQ(s.emu.transcript(), "");
    }
}

}  // namespace
