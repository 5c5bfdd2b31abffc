// The filter run as a process: arguments, streams, PPD failures, the page
// loop's log, exit status and the ERROR line, SIGTERM.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <set>

#include "FilterRun.h"

using namespace kvtest;

namespace {

// KV_JOB_FIXTURES and KV_PPD_DIR are set outside this file; the first PPD is a fixture, the second
// comes from the PPD folder.
const std::string kFixtures = KV_JOB_FIXTURES;
const std::string kPlainPpd = kFixtures + "/plain-470.ppd";
const std::string kG470cPpd = std::string(KV_PPD_DIR) + "/korvan-g470c.ppd";

// Arguments after the program name: job id 7, user, title, one copy and the options string, plus
// an optional raster file; without it the filter reads its standard input, so five or six
// arguments in all.
std::vector<std::string> Args(const std::string& options, const std::string& file = "")
{
    std::vector<std::string> a = {"7", "user", "title", "1", options};
    if (!file.empty()) a.push_back(file);
    return a;
}

// Drops the level, for checks where only the message text and its order matter.
std::vector<std::string> Messages(const std::vector<LogLine>& log)
{
    std::vector<std::string> m;
    for (const LogLine& l : log) m.push_back(l.message);
    return m;
}

using FilterRunTest = FilterFixture<::testing::Test>;

// The log of a run that stops at the document start.
void ExpectFailedStart(const Result& r, const std::vector<std::pair<const char*, const char*>>& lines,
                       const std::string& error)
{
    // Shared checks for a run that stops before any page: exit status 1, nothing on standard
    // output, a single ERROR line on standard error, and a log of StartDoc, the given lines, then
    // the EndDoc sequence with its no-pages error.
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "ERROR: " + error + "\n");
    std::vector<LogLine> log = FilterLog();
    std::vector<std::pair<std::string, std::string>> got;
    for (const LogLine& l : log) got.emplace_back(l.level, l.message);
    // The log is compared whole and in order, so any line beyond the expected ones fails the
    // check.
    std::vector<std::pair<std::string, std::string>> want = {{"LOG_DEBUG", "StartDoc method in."}};
    for (const auto& l : lines) want.emplace_back(l.first, l.second);
    want.insert(want.end(), {{"LOG_DEBUG", "EndDoc method in."},
                             {"LOG_ERROR", "No pages were found."},
                             {"LOG_DEBUG", "EndDoc out and finish job"}});
    EXPECT_EQ(got, want);
}

// Four and seven arguments after the program name both fall outside the five or six the filter
// takes, and each logs the usage line and writes it as the ERROR line.
TEST_F(FilterRunTest, WrongArgumentCount)
{
    const std::vector<std::string> argLists[] = {
        {"7", "user", "title", "1"},
        {"7", "user", "title", "1", "", "file", "extra"},
    };
    for (const auto& args : argLists) {
        // args.size() + 1 counts the program name, so the trace shows argc, 5 and 8.
        SCOPED_TRACE(args.size() + 1);
        Result r = RunFilter(args, kPlainPpd.c_str());
        ExpectFailedStart(r, {{"LOG_ERROR", "rastertokvcrd job-id user title copies options [file]"}},
                          "Usage: rastertokvcrd job-id user title copies options [file]");
    }
}

TEST_F(FilterRunTest, EmptyStreamAndMissingRasterFile)
{
    // /dev/null gives a stream with no bytes, which fails already at cupsRasterOpen.
    Result empty = RunFilter(Args(""), kPlainPpd.c_str(), "/dev/null");
    ExpectFailedStart(empty, {{"LOG_DEBUG", "cupsRasterOpen failed."}}, "Unable to read the raster stream");

    Result missing = RunFilter(Args("", Path("absent.ras")), kPlainPpd.c_str());
    ExpectFailedStart(missing, {{"LOG_ERROR", "ERROR: Unable to open raster file"}}, "Unable to open raster file");
    // This run also must last at least one second before the filter ends.
    EXPECT_GE(missing.seconds, 1.0);
}

TEST_F(FilterRunTest, StreamWithoutPages)
{
    // WriteRaster with no pages gives a stream that opens but holds no page header, so the error
    // is "No pages were found." rather than the unreadable-stream one.
    ASSERT_TRUE(WriteRaster(Path("none.ras"), {}));
    Result r = RunFilter(Args(""), kPlainPpd.c_str(), Path("none.ras"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "ERROR: No pages were found.\n");
    std::vector<LogLine> log = FilterLog();
    EXPECT_EQ(Count(log, "No pages were found.", "LOG_ERROR"), 1);
    // No StartPage line shows that the page loop never began.
    EXPECT_EQ(Count(log, "StartPage method in."), 0);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().message, "EndDoc out and finish job");
}

// Three ways for the PPD to fail, unset, a path that doesn't exist and a malformed fixture, must
// all give the same standard-error line and a six-line log.
TEST_F(FilterRunTest, PpdThatCannotBeOpened)
{
    ASSERT_TRUE(WriteRaster(Path("two.ras"), {Header(8, 4), Header(8, 4)}));
    const std::string missing = Path("absent.ppd");
    const std::string malformed = kFixtures + "/malformed.ppd";
    const char* ppds[] = {nullptr, missing.c_str(), malformed.c_str()};
    // The detail line after the PPD error ends in "on line N."; only this shape is checked, since
    // its text varies with the case.
    const std::regex errorLine(".+ on line [0-9]+\\.");
    for (const char* ppd : ppds) {
        SCOPED_TRACE(ppd ? ppd : "PPD unset");
        Result r = RunFilter(Args("", Path("two.ras")), ppd);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "ERROR: The PPD file could not be opened\n");
        std::vector<LogLine> log = FilterLog();
        ASSERT_EQ(log.size(), 6u);
        EXPECT_EQ(log[1].level, "LOG_ERROR");
        EXPECT_EQ(log[1].message, "The PPD file could not be opened.");
        EXPECT_EQ(log[2].level, "LOG_DEBUG");
        EXPECT_TRUE(std::regex_match(log[2].message, errorLine)) << log[2].message;
        EXPECT_EQ(log[4].message, "No pages were found.");
    }
}

// The failed start still reads exactly one page header: the filter waits
// for it, and needs nothing more to end.
TEST_F(FilterRunTest, PpdFailureReadsExactlyOneHeader)
{
    // The raster is fed by hand: the first 4 bytes, then the next 1796, which the test takes as
    // one page header; ASSERT_GT makes sure pixel data follows, so stopping after the header
    // leaves bytes unread.
    ASSERT_TRUE(WriteRaster(Path("one.ras"), {Header(8, 4)}));
    std::string raster = ReadFile(Path("one.ras"));
    ASSERT_GT(raster.size(), 4u + 1796u);

    int in[2];
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
    // PPD unset makes the start fail, and the pipe lets the test control how much of standard
    // input exists at each moment.
    FilterProcess p(Args(""), nullptr, in[0]);
    // The parent closes its copy of the read end; the child keeps its own as standard input.
    close(in[0]);
    ASSERT_TRUE(WriteAll(in[1], raster.substr(0, 4)));
    ASSERT_TRUE(WaitForLogLine("The PPD file could not be opened.", 5));
    // With only 4 bytes sent, the pause gives an early exit time to show before the filter must
    // still be found running, blocked on the rest of the header.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(p.Running()) << "the filter did not wait for a page header";
    // Only the rest of the header is sent and the write end stays open until after Wait, so a
    // filter that reads any further blocks and Wait times out after 5 seconds.
    ASSERT_TRUE(WriteAll(in[1], raster.substr(4, 1796)));
    Result r = p.Wait(5);
    close(in[1]);
    EXPECT_FALSE(r.timedOut) << "the filter read past one page header";
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(Count(FilterLog(), "StartPage method in."), 0);
}

// With a PPD that defines none of the options, each settings line shows idx:-1 and a default; with
// Rbn=10 passed, the expected rbnType line still reads idx:-1.
TEST_F(FilterRunTest, JobSettingsLinesOfAPpdWithoutOptions)
{
    ASSERT_TRUE(WriteRaster(Path("one.ras"), {Header(8, 4)}));
    Result r = RunFilter(Args("Rbn=10"), kPlainPpd.c_str(), Path("one.ras"));
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> m = Messages(FilterLog());
    // The Initialize line prints a pointer after "ppd: 0x", so it's found by its prefix and only
    // its last 10 characters, ", jobId: 7", are compared.
    auto first = std::find_if(m.begin(), m.end(), [](const std::string& s) {
        return s.rfind("jobinfo Initialize in, ppd: 0x", 0) == 0;
    });
    ASSERT_NE(first, m.end());
    EXPECT_EQ(first->substr(first->size() - 10), ", jobId: 7");
    const std::vector<std::string> want = {
        "Job id is:7",
        "DualSidePrinting idx:-1, duplex:0",
        "Rotation idx:-1, rotate:0",
        "Printer idx:470, printer:470",
        "dpiModeColor :1, dpiModeMono: 1",
        "ResolutionColor idx:-1, HWResColor[0]:300, HWResColor[1]:300",
        "ResolutionMono idx:-1, HWResMono[0]:300, HWResMono[1]:300",
        "rbnType idx:-1, rbnType:4",
        "split :0,",
        "cardType :0",
        "CMS idx:-1, cms:1",
        "Bidirection idx:-1, bidi:0",
        "Monochrome Print idx:-1, MonoPrint:0",
        "Card Type idx:-1, rwCardType:0",
        "Card Input idx:-1, rwCardInput:0",
        "Card Output idx:-1, rwCardOutput:0",
        "Printing Temperature idx:-1, rwPtrTemp:10",
        "Speed idx:-1, rwSpeed:10",
        "Erasing Temperature idx:-1, rwEraseTemp:10",
        "RW halftone idx:-1, rwHalftone:0",
        "RW erasing front idx:-1, rwErasing:0",
        "RW erasing back idx:-1, rwErasingR:0",
        "DA6900 PrintArea idx:-1, da6900PrintArea:0",
        "DA6900 PrintArea Back idx:-1, da6900PrintAreaB:0",
        "MarginOfNonErasable front idx:-1, da6900MarginOfNonErasable:2",
        "MarginOfNonErasable back idx:-1, da6900MarginOfNonErasable:2",
        "MarginOfErasable front idx:-1, da6900MarginOfErasable:2",
        "MarginOfErasable back idx:-1, da6900MarginOfErasable:2",
        "HorOffsetOfErasable front idx:-1, da6900HorOffsetOfErasable:0",
        "HorOffsetOfErasable back idx:-1, da6900HorOffsetOfErasable:0",
        "VerOffsetOfErasable front idx:-1, da6900VerOffsetOfErasable:0",
        "VerOffsetOfErasable back idx:-1, da6900VerOffsetOfErasable:0",
        "StartPage method in.",
    };
    // The range after the Initialize line must hold the whole list before it is compared, or first
    // + 1 + size would run past the end.
    ASSERT_GE(static_cast<size_t>(m.end() - first), want.size() + 1);
    EXPECT_EQ(std::vector<std::string>(first + 1, first + 1 + static_cast<long>(want.size())), want);
    // InitializeSetting is logged once in the whole run.
    EXPECT_EQ(std::count(m.begin(), m.end(), "InitializeSetting method in."), 1);
}

// Each settings line shows the value read from the code, while the field
// keeps its default when that value is out of range.
TEST_F(FilterRunTest, UnknownModelNumberAndOddCodesInTheSettingsLines)
{
    // Each case adds a PickOne option to the PPD whose only choice X carries the code, and names
    // the settings line expected for it.
    struct CodeCase {
        const char* keyword;
        const char* code;
        const char* line;
    };
    // Worked cases: Rbn 24 shows idx:24 while rbnType keeps 4; ResolutionMono 3 turns HWResMono[1]
    // to 900 while ResolutionColor 3 leaves 300; " +0" and "Turn" both show idx:0;
    // VerOffsetOfErasableB 0 gives -30.
    const CodeCase cases[] = {
        {"Rbn", "24", "rbnType idx:24, rbnType:4"},
        {"ResolutionColor", "3", "ResolutionColor idx:3, HWResColor[0]:300, HWResColor[1]:300"},
        {"ResolutionMono", "3", "ResolutionMono idx:3, HWResMono[0]:300, HWResMono[1]:900"},
        {"CMS", " +0", "CMS idx:0, cms:0"},
        {"Rotation", "Turn", "Rotation idx:0, rotate:0"},
        {"PrintTemp", "21", "Printing Temperature idx:21, rwPtrTemp:10"},
        {"HorOffsetOfErasable", "61", "HorOffsetOfErasable front idx:61, da6900HorOffsetOfErasable:0"},
        {"VerOffsetOfErasableB", "0", "VerOffsetOfErasable back idx:0, da6900VerOffsetOfErasable:-30"},
    };
    std::string ppd = ReadFile(kPlainPpd);
    // 21 is the length of "*cupsModelNumber: 470", so only the number changes; the Printer line
    // then shows idx:999 while printer stays 470.
    ppd.replace(ppd.find("*cupsModelNumber: 470"), 21, "*cupsModelNumber: 999");
    for (const CodeCase& c : cases) {
        const std::string k = c.keyword;
        // For Rbn this appends "*OpenUI *Rbn: PickOne", "*DefaultRbn: X", "*Rbn X: "24"" and
        // "*CloseUI: *Rbn" as four lines.
        ppd += "*OpenUI *" + k + ": PickOne\n*Default" + k + ": X\n*" + k + " X: \"" + c.code +
               "\"\n*CloseUI: *" + k + "\n";
    }
    {
        // The inner scope closes the stream, so the whole PPD is on disk before the filter opens
        // it.
        std::ofstream out(Path("model999.ppd"));
        out << ppd;
    }
    ASSERT_TRUE(WriteRaster(Path("one.ras"), {Header(8, 4)}));
    Result r = RunFilter(Args(""), Path("model999.ppd").c_str(), Path("one.ras"));
    EXPECT_EQ(r.status, 0);
    std::vector<LogLine> log = FilterLog();
    EXPECT_EQ(Count(log, "Printer idx:999, printer:470"), 1);
    EXPECT_EQ(Count(log, "dpiModeColor :1, dpiModeMono: 1"), 1);
    // Each expected line must appear exactly once and at LOG_DEBUG.
    for (const CodeCase& c : cases) EXPECT_EQ(Count(log, c.line, "LOG_DEBUG"), 1) << c.keyword;
}

TEST_F(FilterRunTest, ThreePagesWithTheirHeaderBlocks)
{
    // Pages of different size and resolution; at 300 dpi Header(16, 8) gives PageSize 16*72/300 =
    // 3 by 8*72/300 = 1, and Header(24, 6, 600) gives 2 by 0.
    std::vector<cups_page_header2_t> pages = {Header(16, 8), Header(24, 6, 600), Header(8, 12)};
    // Page 2 sets fields that are zero on the other pages, so each header line is checked against
    // a value of its own.
    pages[1].Duplex = CUPS_TRUE;
    pages[1].ImagingBoundingBox[2] = 157;
    pages[1].ImagingBoundingBox[3] = 244;
    pages[1].Margins[0] = 3;
    pages[1].ManualFeed = CUPS_TRUE;
    pages[1].MediaPosition = 2;
    pages[1].NumCopies = 4;
    pages[1].Orientation = CUPS_ORIENT_90;
    pages[1].cupsMediaType = 5;
    ASSERT_TRUE(WriteRaster(Path("three.ras"), pages));

    Result r = RunFilter(Args("CMS=0"), kG470cPpd.c_str(), Path("three.ras"));
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(r.out.empty());  // three printed cards
    EXPECT_EQ(r.err, "");
    EXPECT_GE(r.seconds, 3.0);  // one second after each page

    std::vector<LogLine> log = FilterLog();
    std::vector<std::string> m = Messages(log);
    // The comparison starts at the first StartPage line, leaving the settings lines before it out.
    auto start = std::find(m.begin(), m.end(), "StartPage method in.");
    ASSERT_NE(start, m.end());
    std::vector<std::string> want;
    const std::string stars(30, '*');
    for (int p = 0; p < 3; ++p) {
        const cups_page_header2_t& h = pages[static_cast<size_t>(p)];
        // Header fields are unsigned; n prints each through int.
        auto n = [](unsigned v) { return std::to_string(static_cast<int>(v)); };
        std::vector<std::string> page = {
            "StartPage method in.",
            stars + "Start Page " + std::to_string(p + 1) + " " + stars,
            "Duplex = " + n(h.Duplex),
            "HWResolution = [ " + n(h.HWResolution[0]) + " " + n(h.HWResolution[1]) + " ]",
            "ImagingBoundingBox = [ " + n(h.ImagingBoundingBox[0]) + " " + n(h.ImagingBoundingBox[1]) + " " +
                n(h.ImagingBoundingBox[2]) + " " + n(h.ImagingBoundingBox[3]) + " ]",
            "Margins = [ " + n(h.Margins[0]) + " " + n(h.Margins[1]) + " ]",
            "ManualFeed = " + n(h.ManualFeed),
            "MediaPosition = " + n(h.MediaPosition),
            "NumCopies = " + n(h.NumCopies),
            "Orientation = " + n(h.Orientation),
            "PageSize = [ " + n(h.PageSize[0]) + " " + n(h.PageSize[1]) + " ]",
            "cupsWidth = " + n(h.cupsWidth),
            "cupsHeight = " + n(h.cupsHeight),
            "cupsMediaType = " + n(h.cupsMediaType),
            "cupsBitsPerColor = 8",
            "cupsBitsPerPixel = 24",
            "cupsBytesPerLine = " + n(h.cupsBytesPerLine),
            "cupsColorOrder = 0",
            "cupsColorSpace = 1",
            "cupsCompression = 0",
            "PageProc method in.",
            "EndPage method in.",
            stars + "Finished page " + std::to_string(p + 1) + " " + stars,
        };
        want.insert(want.end(), page.begin(), page.end());
    }
    want.insert(want.end(), {"EndDoc method in.", "EndDoc out and finish job"});
    // The driver's own lines, in order; the page pipeline's lines between
    // them are checked with the pipeline.
    std::set<std::string> own(want.begin(), want.end());
    std::vector<std::string> got;
    // Only lines that also occur in want are kept, so the pipeline's lines drop out while repeated
    // driver lines keep their count and order.
    std::copy_if(start, m.end(), std::back_inserter(got), [&](const std::string& s) { return own.count(s) > 0; });
    EXPECT_EQ(got, want);
    // Every filter line of this run is at LOG_DEBUG, so a single warning or error fails the test.
    for (const LogLine& l : log) EXPECT_EQ(l.level, "LOG_DEBUG") << l.message;
}

TEST_F(FilterRunTest, TruncatedPageFailsTheJob)
{
    ASSERT_TRUE(WriteRaster(Path("three.ras"), {Header(16, 8), Header(16, 8), Header(16, 8)}));
    // One 16 by 8 page takes 1796 header bytes plus 16*3*8 = 384 bytes of pixels, 2180 in all.
    const off_t page = 1796 + 16 * 3 * 8;
    // Keeps the first 4 bytes, page 1 whole, page 2's header and 5 of its 8 rows (240 bytes) plus
    // 7 bytes, so page 2 ends inside a row and page 3 is gone.
    ASSERT_EQ(truncate(Path("three.ras").c_str(), 4 + page + 1796 + 16 * 3 * 5 + 7), 0);

    Result r = RunFilter(Args("CMS=0"), kG470cPpd.c_str(), Path("three.ras"));
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(r.out.empty());  // page 1's card
    EXPECT_EQ(r.err, "ERROR: The raster data of page 2 is incomplete.\n");
    std::vector<LogLine> log = FilterLog();
    EXPECT_EQ(Count(log, "cupsRasterReadPixels error.", "LOG_ERROR"), 1);
    const std::string stars(30, '*');
    // Page 2 still logs its finished line, while page 3 is never started.
    EXPECT_EQ(Count(log, stars + "Finished page 2 " + stars), 1);
    EXPECT_EQ(Count(log, stars + "Start Page 3 " + stars), 0);
    // Page 1 was read, so the no-pages error must not appear.
    EXPECT_EQ(Count(log, "No pages were found."), 0);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().message, "EndDoc out and finish job");
}

// SIGTERM while the filter waits for a header: the page that then arrives
// is counted but not started, and the job ends as cancelled, not failed.
TEST_F(FilterRunTest, SigtermWhileAHeaderIsAwaited)
{
    ASSERT_TRUE(WriteRaster(Path("one.ras"), {Header(8, 4)}));
    std::string raster = ReadFile(Path("one.ras"));

    int in[2];
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
    // With a working PPD the filter reads its settings and then waits for the first header.
    FilterProcess p(Args(""), kG470cPpd.c_str(), in[0]);
    close(in[0]);
    ASSERT_TRUE(WriteAll(in[1], raster.substr(0, 4)));
    // The last settings line marks the point where the header wait begins; the pause lets the
    // filter block there on the incomplete header.
    ASSERT_TRUE(WaitForLogLine("VerOffsetOfErasable back idx:", 5));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(p.Running());
    // SIGTERM arrives during the wait, and the filter must still be running 200 ms later.
    ASSERT_EQ(kill(p.pid(), SIGTERM), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(p.Running()) << "SIGTERM must not end the filter at once";
    // The rest of the page is sent and the pipe closed, so the stream ends after this one page.
    ASSERT_TRUE(WriteAll(in[1], raster.substr(4)));
    close(in[1]);
    Result r = p.Wait(5);

    EXPECT_FALSE(r.timedOut);
    // A cancelled job: status 0, no output and no ERROR line; StartPage runs once, but the page's
    // Start Page banner is never logged.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    std::vector<LogLine> log = FilterLog();
    EXPECT_EQ(Count(log, "StartPage method in."), 1);
    EXPECT_EQ(Count(log, std::string(30, '*') + "Start Page 1 " + std::string(30, '*')), 0);
    EXPECT_EQ(Count(log, "No pages were found."), 0);
    ASSERT_GE(log.size(), 2u);
    // The log still ends with the two EndDoc lines.
    EXPECT_EQ(log[log.size() - 2].message, "EndDoc method in.");
    EXPECT_EQ(log.back().message, "EndDoc out and finish job");
}

// The shared log lives in a world-writable folder: a link planted at its
// name, or a folder of another account, gets nothing emptied or written.
TEST_F(FilterRunTest, PlantedLogLinkOrForeignFolderIsLeftAlone)
{
    ASSERT_TRUE(WriteRaster(Path("none.ras"), {}));
    // The result is ignored, since the folder may already exist as the fixture's own.
    mkdir("/tmp/kvcd_log", 0755);
    std::string victim = Path("victim");
    std::ofstream(victim) << "keep";
    unlink(kLogPath);
    // The log's name now points at a file in the test folder, which the filter must neither empty
    // nor write.
    ASSERT_EQ(symlink(victim.c_str(), kLogPath), 0);
    Result r = RunFilter(Args(""), kPlainPpd.c_str(), Path("none.ras"));
    // The link goes right after the run, before any check, so it doesn't outlast the test.
    unlink(kLogPath);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "ERROR: No pages were found.\n") << "the folder itself is the filter's own";
    std::ifstream in(victim);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "keep");

    // Handing the folder to another account with chown needs root.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to hand the log folder to another account";
    // A log file with known text stands for another account's log.
    std::ofstream(kLogPath) << "theirs";
    ASSERT_EQ(chown("/tmp/kvcd_log", 65534, 65534), 0);
    r = RunFilter(Args(""), kPlainPpd.c_str(), Path("none.ras"));
    // Ownership comes back right after the run and before the checks, so later tests find the
    // folder as their own.
    ASSERT_EQ(chown("/tmp/kvcd_log", geteuid(), getegid()), 0);
    EXPECT_EQ(r.status, 1);
    // The logging facility stays silent; the job says it once.
    EXPECT_EQ(r.err,
              "WARNING: /tmp/kvcd_log/ is not a folder of this account; the job is not logged.\n"
              "ERROR: No pages were found.\n");
    // The foreign log keeps its text: the filter has neither emptied nor written it.
    std::ifstream log(kLogPath);
    text.assign((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "theirs");
}

}  // namespace
