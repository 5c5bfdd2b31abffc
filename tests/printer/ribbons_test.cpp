// Card sequences with the real ribbon objects made from pages: blank and
// inked sides, the G470RW's rewritable data whatever the ribbon option, and
// the DA6900's colour part kept off the erase area at every colour
// resolution, with the mask's offsets and the colour-free margin, while its
// rewritable image is the page as it came, right way up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "image_helpers.h"
#include "job_helpers.h"
#include "log_capture.h"
#include "printer_helpers.h"

namespace {

using Lines = std::vector<std::string>;

// A prepared page of w x h 24-bit pixels, every pixel (blue, green, red).
xImage* Page(unsigned w, unsigned h, int b, int g, int r)
{
    auto* page = new xImage();
    if (!page->Create(w, h, 24)) return page;
    const int bgr[3] = {b, g, r};
    FillImage(*page, [&](unsigned, unsigned, unsigned c) { return bgr[c]; });
    return page;
}

// Sets the page of the job's current side and prints.
kvtest::Run PrintPage(int model, CardPrinter& printer, xImage* page, bool* taken = nullptr)
{
    const bool ok = printer.SetRibbon(page);
    if (taken != nullptr) *taken = ok;
    if (!ok) {
        delete page;
        return kvtest::Run();
    }
    return kvtest::Emulate(model, [&] { return printer.Print(); });
}

const kvemu::Command* Panel(const kvemu::Result& r, const std::string& name)
{
    for (const kvemu::Command* c : r.named("PANEL"))
        if (c->field("name") == name) return c;
    return nullptr;
}

TEST(PrinterRealRibbonTest, G470CBlankAndInkedSides)
{
    kvtest::TempConfigRoot root;
    struct Case {
        const char* options;
        int b, g, r;
        std::string transcript;
    };
    const Case cases[] = {
        // A white page has no ink: not even the overlay goes out.
        {"", 255, 255, 255, "FEED type=0\nOUT\n"},
        {"Rbn=10", 255, 255, 255, "FEED type=0\nOUT\n"},
        // Pure black on the black-only ribbon: the black panel over the page.
        {"Rbn=10", 0, 0, 0,
         "FEED type=0\nSETK x=0 y=0 w=656 h=1016 dpi=1\n"
         "PANEL name=Black side=0 w=656 h=1016 rbn=10 ptype=0 top=0 bytes=666496\nOUT\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.options) + " " + std::to_string(c.b));
        kvtest::TestJob job(470, c.options);
        PrinterG470C printer(job.info);
        bool taken = false;
        kvtest::Run run = PrintPage(470, printer, Page(656, 1016, c.b, c.g, c.r), &taken);
        EXPECT_TRUE(taken);
        EXPECT_TRUE(run.ok);
        EXPECT_EQ(run.emu.transcript(), c.transcript);
    }
}

// Ribbon option 1 on the G470RW still makes its rewritable object: the
// settings, the image and erase data, card out, and no reply read.
TEST(PrinterRealRibbonTest, G470RWPrintsRewritableDataWhateverTheRibbon)
{
    kvtest::TempConfigRoot root;
    TempDir dir;
    ASSERT_TRUE(kvtest::WriteRibbonPpd(dir.File("own.ppd"), 471));
    kvtest::TestJob job(471, "Rbn=1 Bidi=1", dir.File("own.ppd"));
    Printer470RW printer(job.info);
    LogCapture log;
    bool taken = false;
    kvtest::Run run = PrintPage(471, printer, Page(648, 1016, 255, 255, 255), &taken);
    EXPECT_TRUE(taken);
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.emu.transcript(),
              "RWCARDTYPE type=mblack\nRWINPUT input=F\nRWOUTPUT output=a\n"
              "RWPRINTTEMP value=10\nRWCONTRAST value=10\nRWSPEED value=10\n"
              "RWERASETEMP value=10\nRWSERIALSTART\nRWSURFACE\n"
              "RWIMAGE bytes=82296\nRWERASE bytes=82296\nRWCARDOUT\n");
    EXPECT_TRUE(run.emu.exchanges.empty());
    EXPECT_EQ(log.Messages().front(), "Create ribbon rw");
}

// ---- DA6900 ----

// An 8-bit erase mask of 656 x 1016 as drawn: black over the rectangle
// [x0, x1] x [y0, y1] (rows counted from the top), white elsewhere.
struct Rect {
    int x0, y0, x1, y1;
    bool Has(int x, int y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
    // Diamond distance from the rectangle; 0 inside.
    int Distance(int x, int y) const
    {
        int dx = x < x0 ? x0 - x : x > x1 ? x - x1 : 0;
        int dy = y < y0 ? y0 - y : y > y1 ? y - y1 : 0;
        return dx + dy;
    }
};

bool WriteMask(const std::string& path, const Rect& black)
{
    const int w = 656, h = 1016;
    std::vector<uint8_t> rows(size_t(w) * h, 255);
    for (int y = 0; y < h; ++y)  // file rows: the bottom row first
        for (int x = 0; x < w; ++x)
            if (black.Has(x, h - 1 - y)) rows[size_t(y) * w + size_t(x)] = 0;
    return WriteBmp(path, w, h, 8, rows);
}

const Rect kErase = {100, 150, 299, 449};  // the card's rewritable area, as drawn
// Page colour: blue 64, green 128, red 192, so yellow ink 191, magenta 127,
// cyan 63; no pure black, so no black panel.
const int kB = 64, kG = 128, kR = 192;
// The planes a YMCKO side makes of that page, and the grey each keeps where
// it is not cleared.
struct Plane {
    const char* name;
    int outside;
};
const Plane kClearedPlanes[] = {{"Yellow", kB}, {"Magenta", kG}, {"Cyan", kR}, {"OverCort", 255 - 200}};

const char* const kDefaultRwBlock =
    "RWENTER\nRWCARDTYPE type=mblack\nRWPRINTTEMP value=10\nRWCONTRAST value=10\n"
    "RWSPEED value=10\nRWERASETEMP value=10\nRWLEAVE\n";
const char* const kRwPanels =
    "PANEL name=WrBitMap side=0 w=656 h=1016 rbn=0 ptype=0 top=0 bytes=83312\n"
    "PANEL name=ErBitMap side=0 w=656 h=1016 rbn=0 ptype=0 top=0 bytes=83312\n";

// Default settings (print area 0, YMCKO, margins 2, offsets 0): the colour
// panels carry ink outside the rewritable area and its 2-dot margin and
// none inside; the overlay is cleared over the same region; the erase data
// marks the area less its own 2-dot margin.
TEST(PrinterRealRibbonTest, DA6900ColourStaysOffTheRewritableArea)
{
    kvtest::TempConfigRoot root;
    ASSERT_TRUE(WriteMask(root.File(6900, "erasing_black.bmp"), kErase));
    for (bool bidi : {false, true}) {
        SCOPED_TRACE(bidi ? "bidi on" : "bidi off");
        kvtest::TestJob job(6900, bidi ? "Bidi=1" : "");
        Printer6900 printer(job.info);
        bool taken = false;
        kvtest::Run run = PrintPage(6900, printer, Page(656, 1016, kB, kG, kR), &taken);
        ASSERT_TRUE(taken);
        EXPECT_TRUE(run.ok);
        const std::string transcript =
            std::string("FEED type=0\nSETYMC x=0 y=0 w=656 h=1016 dpi=1\n") +
            "PANEL name=Yellow side=0 w=656 h=1016 rbn=4 ptype=0 top=0 bytes=666496\n"
            "PANEL name=Magenta side=0 w=656 h=1016 rbn=4 ptype=0 top=0 bytes=666496\n"
            "PANEL name=Cyan side=0 w=656 h=1016 rbn=4 ptype=0 top=0 bytes=666496\n"
            "SETO x=0 y=0 w=656 h=1016 dpi=1\n"
            "PANEL name=OverCort side=0 w=656 h=1016 rbn=4 ptype=0 top=0 bytes=666496\n" +
            kDefaultRwBlock + kRwPanels + "OUT\n";
        EXPECT_EQ(run.emu.transcript(), transcript);
        if (bidi) {
            EXPECT_EQ(run.emu.dialogue(), kvtest::WithAcks(transcript));
            continue;
        }
        for (const Plane& p : kClearedPlanes) {
            SCOPED_TRACE(p.name);
            const kvemu::Command* c = Panel(run.emu, p.name);
            ASSERT_NE(c, nullptr);
            kvemu::Picture pic;
            ASSERT_TRUE(kvemu::panelPicture(*c, 6900, pic));
            int wrong = 0;
            for (int y = 0; y < pic.height; ++y)
                for (int x = 0; x < pic.width; ++x) {
                    const int want = kErase.Distance(x, y) <= 2 ? 255 : p.outside;
                    wrong += pic.grey[size_t(y) * pic.width + x] != want;
                }
            EXPECT_EQ(wrong, 0);
        }
        const kvemu::Command* er = Panel(run.emu, "ErBitMap");
        ASSERT_NE(er, nullptr);
        kvemu::Picture erase;
        ASSERT_TRUE(kvemu::panelPicture(*er, 6900, erase));
        const Rect shrunk = {kErase.x0 + 2, kErase.y0 + 2, kErase.x1 - 2, kErase.y1 - 2};
        int wrong = 0;
        for (int y = 0; y < erase.height; ++y)
            for (int x = 0; x < erase.width; ++x)
                wrong += (erase.grey[size_t(y) * erase.width + x] == 0) != shrunk.Has(x, y);
        EXPECT_EQ(wrong, 0);
    }
}

// At "ResolutionColor" 2 the colour panels are 656 x 2032 while the page has
// the card's 656 x 1016: the page is still cleared over the erase area before
// it is stretched, so no colour lies on the rewritable area (but for a ring of
// one level of 255 that the Lanczos stretch leaves on its first and last row).
TEST(PrinterRealRibbonTest, DA6900ColourStaysOffTheRewritableAreaAtEveryColourResolution)
{
    kvtest::TempConfigRoot root;
    ASSERT_TRUE(WriteMask(root.File(6900, "erasing_black.bmp"), kErase));
    kvtest::TestJob job(6900, "ResolutionColor=2 PrintArea=1");
    ASSERT_EQ(job.info.OutputColorHeight(), 2032);
    Printer6900 printer(job.info);
    kvtest::Run run = PrintPage(6900, printer, Page(656, 1016, kB, kG, kR));
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.emu.transcript(),
              "FEED type=0\nSETYMC x=0 y=0 w=656 h=2032 dpi=2\n"
              "PANEL name=Yellow side=0 w=656 h=2032 rbn=4 ptype=0 top=0 bytes=1332992\n"
              "PANEL name=Magenta side=0 w=656 h=2032 rbn=4 ptype=0 top=0 bytes=1332992\n"
              "PANEL name=Cyan side=0 w=656 h=2032 rbn=4 ptype=0 top=0 bytes=1332992\n"
              "SETO x=0 y=0 w=656 h=1016 dpi=1\n"
              "PANEL name=OverCort side=0 w=656 h=1016 rbn=4 ptype=0 top=0 bytes=666496\n"
              "OUT\n");
    for (const char* name : {"Yellow", "Magenta", "Cyan"}) {
        SCOPED_TRACE(name);
        const kvemu::Command* c = Panel(run.emu, name);
        ASSERT_NE(c, nullptr);
        kvemu::Picture pic;
        ASSERT_TRUE(kvemu::panelPicture(*c, 6900, pic));
        int inkInside = 0, inkFarOutside = 0, farOutside = 0;
        for (int y = 0; y < pic.height; ++y)
            for (int x = 0; x < pic.width; ++x) {
                const bool ink = pic.grey[size_t(y) * pic.width + x] != 255;
                const int d = kErase.Distance(x, y / 2);  // two panel rows a page row
                const int level = 255 - pic.grey[size_t(y) * pic.width + x];
                // The stretch rings by one level into the area's edge rows.
                const bool edgeRow = y == 2 * kErase.y0 || y == 2 * kErase.y1 + 1;
                inkInside += d == 0 && (edgeRow ? level > 1 : ink);
                if (d > 6) {
                    ++farOutside;
                    inkFarOutside += ink;
                }
            }
        EXPECT_EQ(inkInside, 0);
        EXPECT_EQ(inkFarOutside, farOutside);
    }
}

// Without a mask file the whole colour page is whitened: no colour panel,
// not even the overlay, and the rewritable panel erases everything.
TEST(PrinterRealRibbonTest, DA6900MissingMaskLeavesTheRewritablePartOnly)
{
    kvtest::TempConfigRoot root;
    kvtest::TestJob job(6900);
    Printer6900 printer(job.info);
    kvtest::Run run = PrintPage(6900, printer, Page(656, 1016, kB, kG, kR));
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.emu.transcript(),
              std::string("FEED type=0\n") + kDefaultRwBlock + kRwPanels + "OUT\n");
    const kvemu::Command* erase = Panel(run.emu, "ErBitMap");
    ASSERT_NE(erase, nullptr);
    EXPECT_EQ(erase->payload, std::vector<uint8_t>(83312, 0xFF));
}

// The decoded picture of the named panel; false when it was not sent.
::testing::AssertionResult PictureOf(const kvemu::Result& r, const std::string& name,
                                     kvemu::Picture& pic)
{
    const kvemu::Command* c = Panel(r, name);
    if (c == nullptr) return ::testing::AssertionFailure() << "no panel " << name;
    if (!kvemu::panelPicture(*c, 6900, pic))
        return ::testing::AssertionFailure() << "panel " << name << " does not decode";
    return ::testing::AssertionSuccess();
}

// Compares a picture (row 0 the card's top, as drawn) with want(x, y), the
// grey each dot must have: 0 is a set dot of a 1-bit panel.
template <class F>
::testing::AssertionResult DotsAre(const kvemu::Picture& pic, F want)
{
    int wrong = 0, firstX = 0, firstY = 0, got = 0, expected = 0;
    for (int y = 0; y < pic.height; ++y)
        for (int x = 0; x < pic.width; ++x) {
            const int g = pic.grey[size_t(y) * pic.width + x];
            if (g == want(x, y)) continue;
            if (wrong++ == 0) {
                firstX = x;
                firstY = y;
                got = g;
                expected = want(x, y);
            }
        }
    if (wrong == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << wrong << " dots differ, first at x " << firstX
                                         << " y " << firstY << ": " << got << " instead of "
                                         << expected;
}

// The colour planes and the overlay of a YMCKO side printed from the page of
// kB, kG, kR: white exactly where cleared(x, y), the page's value elsewhere.
template <class F>
void ExpectColourClearedWhere(const kvemu::Result& r, F cleared)
{
    for (const Plane& p : kClearedPlanes) {
        SCOPED_TRACE(p.name);
        kvemu::Picture pic;
        ASSERT_TRUE(PictureOf(r, p.name, pic));
        EXPECT_TRUE(DotsAre(pic, [&](int x, int y) { return cleared(x, y) ? 255 : p.outside; }));
    }
}

// The rewritable image is made from the page as it came, before the colour
// part is cleared from the erase area: a page dark all over (grey about 69,
// below the threshold 128) writes every dot of WrBitMap, the erase area and
// its margin included, while the colour panels are white there.
TEST(PrinterRealRibbonTest, DA6900RewritableImageIsTakenBeforeTheColourClearing)
{
    kvtest::TempConfigRoot root;
    ASSERT_TRUE(WriteMask(root.File(6900, "erasing_black.bmp"), kErase));
    kvtest::TestJob job(6900, "Halftone=2");
    Printer6900 printer(job.info);
    kvtest::Run run = PrintPage(6900, printer, Page(656, 1016, 32, 64, 96));
    EXPECT_TRUE(run.ok);
    kvemu::Picture image;
    ASSERT_TRUE(PictureOf(run.emu, "WrBitMap", image));
    EXPECT_TRUE(DotsAre(image, [](int, int) { return 0; }));
    kvemu::Picture yellow;
    ASSERT_TRUE(PictureOf(run.emu, "Yellow", yellow));
    EXPECT_TRUE(
        DotsAre(yellow, [](int x, int y) { return kErase.Distance(x, y) <= 2 ? 255 : 32; }));
}

// The colour page is flipped for its panels, the rewritable image is not:
// black over the page's top-left 100 x 40 dots (memory rows 0 to 39, the
// card's top) is WrBitMap's first 40 rows, columns 0 to 99, and nothing else.
TEST(PrinterRealRibbonTest, DA6900RewritableImageIsRightWayUp)
{
    kvtest::TempConfigRoot root;
    ASSERT_TRUE(WriteMask(root.File(6900, "erasing_black.bmp"), kErase));
    kvtest::TestJob job(6900, "Halftone=2");
    Printer6900 printer(job.info);
    xImage* page = Page(656, 1016, 255, 255, 255);
    for (unsigned y = 0; y < 40; ++y)
        for (unsigned x = 0; x < 100; ++x) memset(Px(*page, x, y), 0, 3);
    kvtest::Run run = PrintPage(6900, printer, page);
    EXPECT_TRUE(run.ok);
    kvemu::Picture image;
    ASSERT_TRUE(PictureOf(run.emu, "WrBitMap", image));
    EXPECT_TRUE(DotsAre(image, [](int x, int y) { return x < 100 && y < 40 ? 0 : 255; }));
}

// The colour part's mask moves with the erase offsets, in the file's frame:
// +7 moves it 7 dots right, +4 moves it 4 rows up the picture as drawn. With
// no margin the colour and the overlay are white exactly over
// [107, 306] x [146, 445].
TEST(PrinterRealRibbonTest, DA6900ColourMaskIsShiftedByTheOffsets)
{
    kvtest::TempConfigRoot root;
    ASSERT_TRUE(WriteMask(root.File(6900, "erasing_black.bmp"), kErase));
    kvtest::TestJob job(6900, "PrintArea=1 HorOffsetOfErasable=Plus7 VerOffsetOfErasable=Plus4 "
                              "MarginOfNonErasable=0");
    Printer6900 printer(job.info);
    kvtest::Run run = PrintPage(6900, printer, Page(656, 1016, kB, kG, kR));
    EXPECT_TRUE(run.ok);
    const Rect shifted = {107, 146, 306, 445};
    ExpectColourClearedWhere(run.emu, [&](int x, int y) { return shifted.Has(x, y); });
}

// Two margins of different sizes: the colour and the overlay keep 5 dots
// (diamond distance) off the erase area, while the erase data shrinks by 1.
TEST(PrinterRealRibbonTest, DA6900ColourClearingUsesTheColourFreeMargin)
{
    kvtest::TempConfigRoot root;
    ASSERT_TRUE(WriteMask(root.File(6900, "erasing_black.bmp"), kErase));
    kvtest::TestJob job(6900, "MarginOfNonErasable=5 MarginOfErasable=1");
    Printer6900 printer(job.info);
    kvtest::Run run = PrintPage(6900, printer, Page(656, 1016, kB, kG, kR));
    EXPECT_TRUE(run.ok);
    ExpectColourClearedWhere(run.emu, [](int x, int y) { return kErase.Distance(x, y) <= 5; });
    kvemu::Picture erase;
    ASSERT_TRUE(PictureOf(run.emu, "ErBitMap", erase));
    const Rect shrunk = {101, 151, 298, 448};
    EXPECT_TRUE(DotsAre(erase, [&](int x, int y) { return shrunk.Has(x, y) ? 0 : 255; }));
}

// A duplex card of real pages with a blank back side in colour only: the
// card is turned all the same, and nothing else goes out for the back.
TEST(PrinterRealRibbonTest, DA6900DuplexColourOnlyWithBlankBack)
{
    kvtest::TempConfigRoot root;
    ASSERT_TRUE(WriteMask(root.File(6900, "erasing_black.bmp"), kErase));
    kvtest::TestJob job(6900, "DualSidePrinting=1 PrintArea=1 PrintAreaB=1 Rbn=0");
    Printer6900 printer(job.info);
    printer.SetJobInfo(job.info);
    kvtest::Run odd = PrintPage(6900, printer, Page(656, 1016, kB, kG, kR));
    EXPECT_TRUE(odd.ok);
    EXPECT_EQ(odd.emu.bytes, 0u);
    job.Page(2);
    printer.SetJobInfo(job.info);
    kvtest::Run run = PrintPage(6900, printer, Page(656, 1016, 255, 255, 255));
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.emu.transcript(),
              "FEED type=0\nSETYMC x=0 y=0 w=656 h=1016 dpi=1\n"
              "PANEL name=Yellow side=0 w=656 h=1016 rbn=0 ptype=0 top=0 bytes=666496\n"
              "PANEL name=Magenta side=0 w=656 h=1016 rbn=0 ptype=0 top=0 bytes=666496\n"
              "PANEL name=Cyan side=0 w=656 h=1016 rbn=0 ptype=0 top=0 bytes=666496\n"
              "REVERSE\nOUT\n");
}

}  // namespace
