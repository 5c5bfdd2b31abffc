// The page pipeline of the real filter: printer objects per card, the held
// front of a duplex job, readiness waits, cancel, pixel-read failures and
// page headers that cannot be printed, read back through the emulator.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "FilterRun.h"
#include "kvemu.h"

using namespace kvtest;

namespace {

const std::string kPpdDir = KV_PPD_DIR;

struct Rgb {
    unsigned char r, g, b;
};
using Fill = std::function<Rgb(unsigned x, unsigned y)>;

// A card side: white, a red band in rows 100..299 and a pure black band in
// rows 500..599.
Rgb CardDesign(unsigned, unsigned y)
{
    if (y >= 100 && y < 300) return {255, 0, 0};
    if (y >= 500 && y < 600) return {0, 0, 0};
    return {255, 255, 255};
}

// Writes pages of the given headers; 24-bit pages get their pixels from
// fill, other pages bytes of 0x80.
bool WritePages(const std::string& path, const std::vector<cups_page_header2_t>& pages,
                const Fill& fill = CardDesign)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    cups_raster_t* r = cupsRasterOpen(fd, CUPS_RASTER_WRITE);
    bool ok = r != nullptr;
    for (const cups_page_header2_t& page : pages) {
        cups_page_header2_t h = page;
        ok = ok && cupsRasterWriteHeader2(r, &h) != 0;
        std::vector<unsigned char> row(h.cupsBytesPerLine, 0x80);
        for (unsigned y = 0; ok && y < h.cupsHeight; ++y) {
            if (h.cupsBitsPerPixel == 24)
                for (unsigned x = 0; x < h.cupsWidth && 3 * x + 2 < row.size(); ++x) {
                    Rgb c = fill(x, y);
                    row[3 * x] = c.r;
                    row[3 * x + 1] = c.g;
                    row[3 * x + 2] = c.b;
                }
            ok = cupsRasterWritePixels(r, row.data(), h.cupsBytesPerLine) == h.cupsBytesPerLine;
        }
    }
    if (r) cupsRasterClose(r);
    close(fd);
    return ok;
}

// The commands as one line: their names, panels as PANEL:<name>.
std::string Names(const kvemu::Result& r)
{
    std::string s;
    for (const kvemu::Command& c : r.commands) {
        if (!s.empty()) s += ' ';
        s += c.name == "PANEL" ? "PANEL:" + c.field("name") : c.name;
    }
    return s;
}

// The G470C's YMCKO card with the design above on each printed side.
const std::string kSide = "SETYMC PANEL:Yellow PANEL:Magenta SETK PANEL:Black SETO PANEL:OverCort";
const std::string kCard = "FEED " + kSide + " OUT";

class PipelineTest : public FilterFixture<::testing::Test> {
protected:
    kvemu::RunResult Run(int model, const std::string& ppd, const std::string& options,
                         const std::string& raster, kvemu::RunOptions opt = kvemu::RunOptions())
    {
        opt.model = model;
        opt.env = {"PPD=" + ppd};
        opt.timeout = std::chrono::milliseconds(60000);
        kvemu::RunResult rr =
            kvemu::runProgram({KV_FILTER, "1", "user", "title", "1", options, raster}, opt);
        EXPECT_EQ(rr.error, "");
        EXPECT_FALSE(rr.timedOut);
        return rr;
    }
    std::string G470C() const { return kPpdDir + "/korvan-g470c.ppd"; }
};

TEST_F(PipelineTest, SimplexJobMakesOnePrinterObjectPerCard)
{
    ASSERT_TRUE(WritePages(Path("three.ras"), {Header(656, 1016), Header(656, 1016), Header(656, 1016)}));
    kvemu::RunResult r = Run(470, G470C(), "CMS=0", Path("three.ras"));
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.stderrText, "");
    EXPECT_EQ(Names(r.emu), kCard + " " + kCard + " " + kCard);
    EXPECT_TRUE(r.emu.exchanges.empty());

    std::vector<LogLine> log = FilterLog();
    EXPECT_EQ(Count(log, "Create printer :G470C"), 3);
    EXPECT_EQ(Count(log, "Create render :G470C"), 3);
    EXPECT_EQ(Count(log, "Delete render instance."), 3);
    EXPECT_EQ(Count(log, "EndPage Delete printer instance."), 3);
    EXPECT_EQ(Count(log, "Only one page but selected duplex, print last page"), 0);
    for (const LogLine& l : log) EXPECT_EQ(l.level, "LOG_DEBUG") << l.message;
}

// The one-second pause after a card paces the printer: every byte of the
// card has left before it, not when the filter ends.
TEST_F(PipelineTest, CardLeavesBeforeThePauseAfterIt)
{
    ASSERT_TRUE(WritePages(Path("one.ras"), {Header(656, 1016)}));
    Result r = RunFilter({"1", "user", "title", "1", "CMS=0", Path("one.ras")}, G470C().c_str());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(r.out.empty());
    EXPECT_GE(r.seconds - r.lastOutSeconds, 0.8);
}

// Pages 1 and 2 make one card; page 3's front is held to the end of the
// document and printed alone; its printer object dies with the driver.
TEST_F(PipelineTest, DuplexJobPrintsTheLoneFrontAtTheEnd)
{
    ASSERT_TRUE(WritePages(Path("three.ras"), {Header(656, 1016), Header(656, 1016), Header(656, 1016)}));
    kvemu::RunResult r = Run(470, G470C(), "CMS=0 DualSidePrinting=1", Path("three.ras"));
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.stderrText, "");
    EXPECT_EQ(Names(r.emu), "FEED " + kSide + " REVERSE " + kSide + " OUT " + kCard);
    std::vector<LogLine> log = FilterLog();
    EXPECT_EQ(Count(log, "Create printer :G470C"), 2);
    EXPECT_EQ(Count(log, "EndPage Delete printer instance."), 1);
    EXPECT_EQ(Count(log, "Only one page but selected duplex, print last page"), 1);
    // The lone front follows the document end's first line.
    std::vector<std::string> m;
    for (const LogLine& l : log) m.push_back(l.message);
    auto end = std::find(m.begin(), m.end(), "EndDoc method in.");
    ASSERT_NE(end, m.end());
    EXPECT_EQ(*(end + 1), "Only one page but selected duplex, print last page");
}

// With the bidirectional option the filter waits for a ready printer
// before page 1, after every card and after the lone front, and reads one
// acknowledgement after every command.
TEST_F(PipelineTest, ReadinessWaitsWithBidi)
{
    ASSERT_TRUE(WritePages(Path("three.ras"), {Header(656, 1016), Header(656, 1016), Header(656, 1016)}));
    struct Case {
        const char* options;
        std::string names;
    } cases[] = {
        {"CMS=0 Bidi=1",
         "STATUS STATUS " + kCard + " STATUS " + kCard + " STATUS " + kCard + " STATUS"},
        {"CMS=0 Bidi=1 DualSidePrinting=1",
         "STATUS STATUS FEED " + kSide + " REVERSE " + kSide + " OUT STATUS " + kCard + " STATUS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        ClearLog();
        kvemu::RunOptions opt;
        opt.script.busyPolls = 1;
        kvemu::RunResult r = Run(470, G470C(), c.options, Path("three.ras"), opt);
        EXPECT_EQ(r.exitStatus, 0);
        EXPECT_EQ(Names(r.emu), c.names);
        ASSERT_EQ(r.emu.exchanges.size(), r.emu.commands.size());
        for (size_t i = 0; i < r.emu.exchanges.size(); ++i)
            EXPECT_EQ(r.emu.exchanges[i].afterCommand, i + 1) << r.emu.dialogue();
    }
}

// The command a sender's log line announces ("" for any other line): the
// senders log before they write, one line per command.
std::string CommandOfLine(const std::string& message)
{
    struct Prefix {
        const char* text;
        const char* command;
    };
    static const Prefix prefixes[] = {
        {"Get status", "STATUS"},
        {"Send feed card command", "FEED"},
        {"Send set ymc command", "SETYMC"},
        {"Send set k command", "SETK"},
        {"Send set O command", "SETO"},
        {"Send reverse card command", "REVERSE"},
        {"Send out card command", "OUT"},
        {"Send transfer card command", "TRANSFER"},
        {"Send card type command", "CARDTYPE"},
    };
    for (const Prefix& p : prefixes)
        if (message.compare(0, strlen(p.text), p.text) == 0) return p.command;
    const std::string send = "Send ", color = " color command";
    size_t end = message.find(color);
    if (message.compare(0, send.size(), send) == 0 && end != std::string::npos)
        return "PANEL:" + message.substr(send.size(), end - send.size());
    return "";
}

// With the bidirectional option, the log's card steps against the commands
// the printer received: the readiness wait of page 1 comes before the first
// printer object, and each card's wait after its printer object is gone.
TEST_F(PipelineTest, CardStepsAndReadinessWaitsInOrderWithBidi)
{
    ASSERT_TRUE(WritePages(Path("two.ras"), {Header(656, 1016), Header(656, 1016)}));
    kvemu::RunOptions opt;
    opt.script.busyPolls = 1;
    kvemu::RunResult r = Run(470, G470C(), "CMS=0 Bidi=1", Path("two.ras"), opt);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.stderrText, "");

    const std::string stars(30, '*');
    auto pageStart = [&](int n) { return stars + "Start Page " + std::to_string(n) + " " + stars; };
    const std::string create = "Create printer :G470C", remove = "EndPage Delete printer instance.";
    // The commands as the log announces them, and the card steps between them.
    std::string announced, steps;
    for (const LogLine& l : FilterLog()) {
        const std::string command = CommandOfLine(l.message);
        if (!command.empty()) {
            announced += (announced.empty() ? "" : " ") + command;
            steps += (steps.empty() ? "" : " | ") + command;
        } else if (l.message == create || l.message == remove || l.message == pageStart(1) ||
                   l.message == pageStart(2)) {
            steps += (steps.empty() ? "" : " | ") + l.message;
        }
    }
    ASSERT_EQ(announced, Names(r.emu)) << "the log's senders and the printer's commands differ";
    auto bars = [](const std::string& names) {
        std::string s;
        for (char ch : names) s += ch == ' ' ? std::string(" | ") : std::string(1, ch);
        return s;
    };
    EXPECT_EQ(steps, pageStart(1) + " | STATUS | STATUS | " + create + " | " + bars(kCard) + " | " +
                         remove + " | STATUS | " + pageStart(2) + " | " + create + " | " +
                         bars(kCard) + " | " + remove + " | STATUS");
}

// SIGTERM while the printer is busy before page 1: nothing of the page and
// nothing at the document end is printed, and the job ends quickly, as a
// cancel and not as a failure.
TEST_F(PipelineTest, DuplexJobCancelledDuringPage1)
{
    ASSERT_TRUE(WritePages(Path("two.ras"), {Header(656, 1016), Header(656, 1016)}));
    kvemu::RunOptions opt;
    opt.script.busyPolls = 1000;
    opt.sigtermAfterExchanges = 2;
    kvemu::RunResult r = Run(470, G470C(), "CMS=0 Bidi=1 DualSidePrinting=1", Path("two.ras"), opt);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.stderrText, "");
    // The wait ends at the cancel; page 1 is still read and prepared, which
    // with the sanitizers on a loaded machine takes a few seconds.
    EXPECT_LT(r.secondsAfterSigterm, 5.0);
    for (const kvemu::Command& c : r.emu.commands) EXPECT_EQ(c.name, "STATUS");
    std::vector<LogLine> log = FilterLog();
    EXPECT_EQ(Count(log, std::string(30, '*') + "Start Page 2 " + std::string(30, '*')), 0);
    EXPECT_EQ(Count(log, "Only one page but selected duplex, print last page"), 0);
    EXPECT_EQ(Count(log, "EndPage Delete printer instance."), 0);
    EXPECT_EQ(Count(log, "Delete rbnType front"), 1);  // by the driver's destructor
}

// Page 2 ends inside its pixels: it ends the card, so the held front dies
// unprinted with its printer object.
TEST_F(PipelineTest, UnreadablePixelsOnPage2OfADuplexJob)
{
    ASSERT_TRUE(WritePages(Path("two.ras"), {Header(656, 1016), Header(656, 1016)}));
    const off_t page = 1796 + 656 * 3 * 1016;
    ASSERT_EQ(truncate(Path("two.ras").c_str(), 4 + page + 1796 + 656 * 3 * 10), 0);
    kvemu::RunResult r = Run(470, G470C(), "CMS=0 DualSidePrinting=1", Path("two.ras"));
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.stderrText, "ERROR: The raster data of page 2 is incomplete.\n");
    EXPECT_EQ(Names(r.emu), "");
    std::vector<LogLine> log = FilterLog();
    EXPECT_EQ(Count(log, "cupsRasterReadPixels error.", "LOG_ERROR"), 1);
    EXPECT_EQ(Count(log, "EndPage Delete printer instance."), 1);
    EXPECT_EQ(Count(log, "Only one page but selected duplex, print last page"), 0);
}

// Headers whose pixels the filter cannot take fail the page before a byte
// of it is read: one error line, the reason on standard error, nothing sent.
TEST_F(PipelineTest, PageHeadersThatCannotBePrinted)
{
    auto header = [](unsigned w, unsigned h, unsigned bpc, unsigned bpp, unsigned bpl,
                     cups_cspace_t cs = CUPS_CSPACE_RGB, cups_order_t order = CUPS_ORDER_CHUNKED) {
        cups_page_header2_t p = Header(w, h);
        p.cupsBitsPerColor = bpc;
        p.cupsBitsPerPixel = bpp;
        p.cupsBytesPerLine = bpl;
        p.cupsColorSpace = cs;
        p.cupsColorOrder = order;
        return p;
    };
    struct Case {
        const char* what;
        cups_page_header2_t page;
        const char* log;
        const char* error;
    } cases[] = {
        {"1-bit", header(64, 8, 1, 1, 8, CUPS_CSPACE_K),
         "Page 1: 1 bits per colour and 1 bits per pixel are not supported.",
         "Page 1 has 1 bits per pixel; only 8-bit grey or 24-bit RGB pages can be printed."},
        {"16-bit", header(8, 4, 16, 48, 48),
         "Page 1: 16 bits per colour and 48 bits per pixel are not supported.",
         "Page 1 has 48 bits per pixel; only 8-bit grey or 24-bit RGB pages can be printed."},
        {"32-bit", header(8, 4, 8, 32, 32, CUPS_CSPACE_RGBW),
         "Page 1: 8 bits per colour and 32 bits per pixel are not supported.",
         "Page 1 has 32 bits per pixel; only 8-bit grey or 24-bit RGB pages can be printed."},
        {"8-bit black", header(8, 4, 8, 8, 8, CUPS_CSPACE_K),
         "Page 1: colour space 3 in colour order 0 is not supported.",
         "Page 1 is neither RGB nor grey; only 8-bit grey or 24-bit RGB pages can be printed."},
        {"banded", header(8, 4, 8, 24, 8, CUPS_CSPACE_RGB, CUPS_ORDER_BANDED),
         "Page 1: colour space 1 in colour order 1 is not supported.",
         "Page 1 is neither RGB nor grey; only 8-bit grey or 24-bit RGB pages can be printed."},
        {"huge", header(100000, 100000, 8, 24, 300000),
         "Page 1: a page of 100000 x 100000 dots is not supported.",
         "Page 1 has a size of 100000 x 100000 dots, which no card has."},
        {"overflowing", header(8, 3000000000u, 8, 24, 24),
         "Page 1: a page of 8 x 3000000000 dots is not supported.",
         "Page 1 has a size of 8 x 3000000000 dots, which no card has."},
        {"short rows", header(8, 4, 8, 24, 21),
         "Page 1: 21 bytes per line do not fit 8 pixels of 24 bits.",
         "Page 1 has a damaged raster header."},
        {"long rows", header(8, 4, 8, 24, 30000),
         "Page 1: 30000 bytes per line do not fit 8 pixels of 24 bits.",
         "Page 1 has a damaged raster header."},
        // The page would be centred on a card of 65600 x 101600 dots.
        {"resolution",
         [&] {
             cups_page_header2_t p = header(8, 4, 8, 24, 24);
             p.HWResolution[0] = p.HWResolution[1] = 30000;
             return p;
         }(),
         "Page 1: a resolution of 30000 x 30000 dpi is not supported.",
         "Page 1 has a resolution of 30000 x 30000 dpi, which no printer has."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearLog();
        // Only the header and a little data: nothing past it may be read.
        int fd = open(Path("bad.ras").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        cups_raster_t* ras = cupsRasterOpen(fd, CUPS_RASTER_WRITE);
        cups_page_header2_t h = c.page;
        ASSERT_NE(cupsRasterWriteHeader2(ras, &h), 0u);
        cupsRasterClose(ras);
        std::string some(96, '\x80');
        ASSERT_TRUE(WriteAll(fd, some));
        close(fd);

        kvemu::RunResult r = Run(470, G470C(), "CMS=0", Path("bad.ras"));
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_EQ(r.stderrText, std::string("ERROR: ") + c.error + "\n");
        EXPECT_EQ(Names(r.emu), "");
        std::vector<LogLine> log = FilterLog();
        EXPECT_EQ(Count(log, c.log, "LOG_ERROR"), 1);
        EXPECT_EQ(Count(log, "PageProc method in."), 1);
        EXPECT_EQ(Count(log, "cupsRasterReadPixels error."), 0);
        EXPECT_EQ(Count(log, "EndPage Delete printer instance."), 1);
    }
}

// A grey page is printed: on the black-only ribbon its mid grey is
// dithered into black dots.
TEST_F(PipelineTest, GreyPageIsPrinted)
{
    cups_page_header2_t grey = Header(656, 1016);
    grey.cupsBitsPerPixel = 8;
    grey.cupsBytesPerLine = 656;
    grey.cupsColorSpace = CUPS_CSPACE_SW;
    ASSERT_TRUE(WritePages(Path("grey.ras"), {grey}));
    kvemu::RunResult r = Run(470, G470C(), "CMS=0 Rbn=10", Path("grey.ras"));
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.stderrText, "");
    EXPECT_EQ(Names(r.emu), "FEED SETK PANEL:Black OUT");
}

// The G470RW prints no two-sided cards: the pairs are not sent, a last
// front is printed alone, and the job says what was left out.
TEST_F(PipelineTest, G470RWDuplexJobReportsTheDroppedPairs)
{
    std::string ppd = ReadFile(kPpdDir + "/korvan-g470rw.ppd");
    const std::string one = "*DualSidePrinting 0/One side: \"0\"\n";
    ASSERT_NE(ppd.find(one), std::string::npos);
    ppd.replace(ppd.find(one), one.size(), one + "*DualSidePrinting 1/Both sides: \"1\"\n");
    {
        std::ofstream out(Path("rw-duplex.ppd"));
        out << ppd;
    }
    const std::string rwCard =
        "RWCARDTYPE RWINPUT RWOUTPUT RWPRINTTEMP RWCONTRAST RWSPEED RWERASETEMP RWSERIALSTART "
        "RWSURFACE RWIMAGE RWERASE RWCARDOUT";
    struct Case {
        int pages;
        std::string names;
        const char* lines;
    } cases[] = {
        {2, "", "the two-sided pages 1 and 2 were not printed."},
        {3, rwCard, "the two-sided pages 1 and 2 were not printed."},
        {4, "", "the two-sided pages 1 and 2 were not printed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pages);
        ClearLog();
        std::vector<cups_page_header2_t> pages(static_cast<size_t>(c.pages), Header(648, 1016));
        ASSERT_TRUE(WritePages(Path("rw.ras"), pages));
        kvemu::RunResult r = Run(471, Path("rw-duplex.ppd"), "CMS=0 DualSidePrinting=1",
                                 Path("rw.ras"));
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_EQ(r.stderrText,
                  "ERROR: The G470RW prints one side of a card only; two-sided pages were not printed.\n");
        EXPECT_EQ(Names(r.emu), c.names);
        std::vector<LogLine> log = FilterLog();
        int errors = 0;
        for (const LogLine& l : log) errors += l.level == "LOG_ERROR";
        EXPECT_EQ(errors, 1);
        EXPECT_EQ(Count(log, std::string("G470RW prints one side only: ") + c.lines, "LOG_ERROR"), 1);
    }
}

}  // namespace
