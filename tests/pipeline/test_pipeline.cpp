// The page pipeline of the real filter: printer objects per card, the held
// front of a duplex job, readiness waits, cancel, pixel-read failures and
// page headers that cannot be printed, read back through the emulator.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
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
// front is printed alone, and the job says what was left out: the log
// names every pair, the user is told once.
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
        std::vector<std::string> pairs;
    } cases[] = {
        {2, "", {"1 and 2"}},
        {3, rwCard, {"1 and 2"}},
        {4, "", {"1 and 2", "3 and 4"}},
        {5, rwCard, {"1 and 2", "3 and 4"}},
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
        std::vector<std::string> errors;
        for (const LogLine& l : FilterLog())
            if (l.level == "LOG_ERROR") errors.push_back(l.message);
        std::vector<std::string> want;
        for (const std::string& pair : c.pairs)
            want.push_back("G470RW prints one side only: the two-sided pages " + pair + " were not printed.");
        EXPECT_EQ(errors, want);
    }
}

// Printer data that cannot be written fails the job: standard output is
// a full device, or a pipe that the printer's side closes part-way. The
// failed write or flush is logged as a failed send, nothing is sent after
// it, and the user is told why.
TEST_F(PipelineTest, PrinterDataThatCannotBeWrittenFailsTheJob)
{
    ASSERT_TRUE(WritePages(Path("card.ras"), {Header(656, 1016)}));
    ASSERT_TRUE(WritePages(Path("white.ras"), {Header(656, 1016)}, [](unsigned, unsigned) { return Rgb{255, 255, 255}; }));
    const std::vector<std::string> inked = {"1", "user", "title", "1", "CMS=0", Path("card.ras")};
    // A white side on the black-only ribbon is a feed and an out command:
    // they wait in the output buffer until the page's end, or, for the lone
    // front of a duplex job, until the job's end.
    const std::vector<std::string> white = {"1", "user", "title", "1", "CMS=0 Rbn=10", Path("white.ras")};
    const std::vector<std::string> lone = {"1", "user", "title", "1", "CMS=0 Rbn=10 DualSidePrinting=1",
                                           Path("white.ras")};
    Result written = RunFilter(white, G470C().c_str());
    ASSERT_EQ(written.status, 0) << written.err;
    const std::string whiteBytes = std::to_string(written.out.size());

    struct Case {
        const char* what;
        std::vector<std::string> args;
        size_t takes;  // bytes the pipe takes before it closes; 0: /dev/full
        const char* error;
        std::string failedSend;  // the start of the log line, with the counts known in advance
    } cases[] = {
        {"an inked card into a full device", inked, 0, "Page 1 could not be printed.", "Send data failed, write: "},
        {"an inked card into a pipe closed after 100000 bytes", inked, 100000, "Page 1 could not be printed.",
         "Send data failed, write: "},
        {"a white card, flushed at the page's end", white, 0, "The printer data could not be written.",
         "Send data failed, write: " + whiteBytes + ", written: 0)"},
        {"a lone front, flushed at the job's end", lone, 0, "The printer data could not be written.",
         "Send data failed, write: " + whiteBytes + ", written: 0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearLog();
        int fds[2] = {-1, -1};
        size_t taken = 0;
        std::thread reader;
        if (c.takes == 0) {
            fds[1] = open("/dev/full", O_WRONLY | O_CLOEXEC);
        } else {
            ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
            reader = std::thread([&] {
                char buf[4096];
                while (taken < c.takes) {
                    ssize_t n = read(fds[0], buf, std::min(sizeof buf, c.takes - taken));
                    if (n <= 0) break;
                    taken += static_cast<size_t>(n);
                }
                close(fds[0]);
            });
        }
        ASSERT_GE(fds[1], 0);
        int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
        FilterProcess p(c.args, G470C().c_str(), in, fds[1]);
        close(in);
        close(fds[1]);
        Result r = p.Wait(60);
        if (reader.joinable()) reader.join();
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string("ERROR: ") + c.error + "\n");
        if (c.takes > 0) {
            EXPECT_EQ(taken, c.takes);
        }

        // The failed send, and no command sent after it.
        std::vector<LogLine> log = FilterLog();
        size_t failed = log.size();
        for (size_t i = 0; i < log.size() && failed == log.size(); ++i)
            if (log[i].message.compare(0, 25, "Send data failed, write: ") == 0) failed = i;
        ASSERT_LT(failed, log.size()) << "no failed send in the log";
        EXPECT_EQ(log[failed].message.compare(0, c.failedSend.size(), c.failedSend), 0) << log[failed].message;
        for (size_t i = failed + 1; i < log.size(); ++i)
            EXPECT_NE(log[i].message.compare(0, 5, "Send "), 0) << "sent after the failure: " << log[i].message;
    }
}

// A fifo under a name the filter opens by itself (its log file, a mask,
// a colour profile) blocks nothing: it counts as a file that cannot be
// opened, and the card is printed. The fifo is laid over the real file for
// the filter alone.
TEST_F(PipelineTest, FifoUnderAFixedNameBlocksNothing)
{
    ASSERT_TRUE(WritePages(Path("card.ras"), {Header(656, 1016)}));
    ASSERT_TRUE(WritePages(Path("rw.ras"), {Header(648, 1016)}));
    const std::string fifo = Path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // The log file must exist to be laid over.
    { std::ofstream(kLogPath, std::ios::app); }

    const std::string g470c = "/opt/korvan/card470_driver/bin/";
    struct Case {
        const char* what;
        int model;
        std::string ppd, options, raster, target;
        std::string names;
        const char* line;  // logged for the file that cannot be opened; null: nothing is logged
    } cases[] = {
        {"the log file", 470, G470C(), "CMS=0", Path("card.ras"), kLogPath, kCard, nullptr},
        {"the black mask", 470, G470C(), "CMS=0", Path("card.ras"), g470c + "kValid.bmp", kCard,
         "Load kValid bitmap failed"},
        {"the printer's colour profile", 470, G470C(), "CMS=1", Path("card.ras"), g470c + "cms.icc", kCard,
         "OpenProfileFromFile /opt/korvan/card470_driver/bin/cms.icc failed"},
        {"the G470RW's erase mask", 471, kPpdDir + "/korvan-g470rw.ppd", "CMS=0", Path("rw.ras"),
         "/opt/korvan/g470rw_driver/bin/erasing_black.bmp",
         "RWCARDTYPE RWINPUT RWOUTPUT RWPRINTTEMP RWCONTRAST RWSPEED RWERASETEMP RWSERIALSTART "
         "RWSURFACE RWIMAGE RWERASE RWCARDOUT",
         "Load EraseMask failed, Create: 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearLog();
        struct stat st;
        ASSERT_EQ(stat(c.target.c_str(), &st), 0) << c.target << " is not installed";
        kvemu::RunOptions opt;
        opt.bindMounts = {{fifo, c.target}};
        opt.timeout = std::chrono::milliseconds(30000);
        kvemu::RunResult r = Run(c.model, c.ppd, c.options, Path(c.model == 471 ? "rw.ras" : "card.ras"), opt);
        EXPECT_EQ(r.exitStatus, 0) << r.stderrText;
        EXPECT_EQ(r.stderrText, "");
        EXPECT_EQ(Names(r.emu), c.names);
        if (c.line != nullptr) {
            EXPECT_EQ(Count(FilterLog(), c.line), 1) << c.line;
        } else {
            EXPECT_TRUE(ReadLog().empty()) << "the filter logged somewhere";
        }
    }
}

}  // namespace
