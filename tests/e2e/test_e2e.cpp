// End to end: the installed driver under a CUPS scheduler of the tests' own,
// printing real documents with lp to queues whose printer is the emulator.
//
// The suite installs the driver (cmake --install of this build), starts the
// scheduler, creates one queue per model from the PPDs by the names that
// `lpinfo -m` lists, and makes its documents: a PNG picture (ImageMagick)
// and a two-page PDF (Ghostscript), which the cups-filters programs turn
// into raster. Needs root; skipped otherwise.
//
// Each job's emulator folder holds the printer's transcript, its dialogue
// (with the replies) and the card previews; the checks read them there.
#include <gtest/gtest.h>

#include <FreeImage.h>

#include "FilterRun.h"
#include "PrivateCups.h"
#include "kvemu.h"

#include <pwd.h>
#include <sched.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

using namespace kve2e;

namespace {

const char* const kLogFolder = "/tmp/kvcd_log";

struct Model {
    const char* queue;
    const char* ppd;  // as lpinfo -m lists it
    const char* description;
    int code;
};
const Model kModels[] = {
    {"kv470", "korvan/korvan-g470c.ppd", "Korvan G470C card printer", 470},
    {"kv471", "korvan/korvan-g470rw.ppd", "Korvan G470RW card printer", 471},
    {"kv580", "korvan/korvan-v580.ppd", "Korvan V580 card printer", 580},
    {"kv6900", "korvan/korvan-da6900.ppd", "Korvan DA6900 card printer", 6900},
};

// A G470C queue of a job that does not complete: a printer busy for ever.
// The failing jobs have queues of their own (FailingCases).
const char* const kBusyQueue = "kvbusy";
const char* const kBusyPrinter = "model=470&busy=1000000";

struct Suite {
    PrivateCups cups;
    std::unique_ptr<kvtest::LogLock> lock;
    std::string png, pdf, raster, shortRaster;
    // The log folder before the suite: there or not, its owner and mode.
    bool logFolderExisted = false;
    struct stat logFolder {};
};
Suite* g_suite = nullptr;

bool Found(const std::string& program)
{
    if (program[0] == '/') return access(program.c_str(), X_OK) == 0;
    return RunProgram({"sh", "-c", "command -v " + program}).status == 0;
}

// The documents: a portrait card picture with red, green and blue bands and
// a pure black bar, and a PDF of two card pages, a red band at the top of
// the first and a blue one at the bottom of the second, a black bar on both.
bool MakeDocuments(Suite& s, std::string* err)
{
    const std::string docs = s.cups.Folder() + "/docs";
    s.png = docs + "/card.png";
    Outcome r = RunProgram({"convert", "-size", "656x1016", "xc:white", "-fill", "#FF0000", "-draw",
                        "rectangle 60,60 595,259", "-fill", "#00FF00", "-draw", "rectangle 60,300 595,499", "-fill",
                        "#0000FF", "-draw", "rectangle 60,540 595,739", "-fill", "#000000", "-draw",
                        "rectangle 60,800 595,899", "-density", "300", "-units", "PixelsPerInch", "PNG24:" + s.png});
    if (r.status != 0) {
        *err = "convert: " + r.output;
        return false;
    }

    const std::string ps = docs + "/two-pages.ps";
    {
        std::ofstream out(ps);
        out << "%!PS\n<< /PageSize [157.45 243.85] >> setpagedevice\n"
               "1 0 0 setrgbcolor 14 190 130 40 rectfill 0 setgray 14 100 130 20 rectfill showpage\n"
               "0 0 1 setrgbcolor 14 14 130 40 rectfill 0 setgray 14 100 130 20 rectfill showpage\n";
    }
    s.pdf = docs + "/two-pages.pdf";
    r = RunProgram({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite", "-dAutoRotatePages=/None",
                    "-sOutputFile=" + s.pdf, ps});
    if (r.status != 0) {
        *err = "gs: " + r.output;
        return false;
    }

    // Raster of the picture, cut in the middle of the page's pixels.
    const std::string ras = docs + "/card.ras";
    s.raster = ras;
    r = RunProgram({"sh", "-c",
                    "cupsfilter -p '" + std::string(KV_PPD_DIR) + "/korvan-g470c.ppd' -m application/vnd.cups-raster '" +
                        s.png + "' > '" + ras + "' 2>/dev/null"});
    struct stat st {};
    if (r.status != 0 || stat(ras.c_str(), &st) != 0 || st.st_size < 100000) {
        *err = "cupsfilter: " + r.output;
        return false;
    }
    s.shortRaster = docs + "/short.ras";
    std::filesystem::copy_file(ras, s.shortRaster);
    if (truncate(s.shortRaster.c_str(), st.st_size / 2) != 0) {
        *err = "truncate " + s.shortRaster;
        return false;
    }
    return true;
}

// Failing jobs: a raster cut short, and a printer whose back channel
// closes after the feed. Each has a G470C queue of its own, since a failed
// job stops its queue; the loaded jobs have another pair of queues.
struct FailingCase {
    const char* what;
    std::string queue;
    const std::string* raster;
    const char* emulator;
};
std::vector<FailingCase> FailingCases(const std::string& suffix)
{
    return {
        {"raster cut short", "kvfail" + suffix, &g_suite->shortRaster, "model=470"},
        {"the printer's back channel closes after the feed", "kvgone" + suffix, &g_suite->raster,
         "model=470&fault=closeback&after=FEED"},
    };
}

// The suite's set-up: every failure in it fails the suite (gtest then runs
// none of the tests and the program ends with a failure).
class Environment : public ::testing::Environment {
public:
    void SetUp() override
    {
        for (const char* tool : {"/usr/sbin/cupsd", "lp", "lpadmin", "lpinfo", "lpstat", "cancel", "cupsenable",
                                 "cupsfilter", "gs", "convert", "yes"})
            ASSERT_TRUE(Found(tool)) << tool << " is not installed (scripts/deps.sh installs it)";

        // The driver, installed as a user installs it.
        Outcome r = RunProgram({KV_CMAKE, "--install", KV_BUILD_DIR}, 300);
        ASSERT_EQ(r.status, 0) << "cmake --install: " << r.output;

        g_suite = new Suite;
        g_suite->lock.reset(new kvtest::LogLock);
        ASSERT_TRUE(g_suite->lock->Held()) << g_suite->lock->Why();
        // Under the scheduler the filter runs as lp, and the logging facility
        // takes no folder of another account: the log folder is lent to lp.
        g_suite->logFolderExisted = lstat(kLogFolder, &g_suite->logFolder) == 0;
        std::string err;
        ASSERT_TRUE(g_suite->cups.Start(KV_FILTER, KVEMU_BACKEND, kLogFolder, &err)) << err;
        for (const Model& m : kModels)
            ASSERT_TRUE(g_suite->cups.AddQueue(m.queue, m.ppd, "model=" + std::to_string(m.code), &err)) << err;
        ASSERT_TRUE(g_suite->cups.AddQueue(kBusyQueue, "korvan/korvan-g470c.ppd", kBusyPrinter, &err)) << err;
        for (const char* suffix : {"", "-load"})
            for (const FailingCase& c : FailingCases(suffix))
                ASSERT_TRUE(g_suite->cups.AddQueue(c.queue, "korvan/korvan-g470c.ppd", c.emulator, &err)) << err;
        ASSERT_TRUE(MakeDocuments(*g_suite, &err)) << err;
    }
    void TearDown() override
    {
        if (!g_suite) return;
        const bool failed = ::testing::UnitTest::GetInstance()->Failed();
        const std::string folder = g_suite->cups.Folder();
        g_suite->cups.Stop(failed);
        // The log folder is given back as it was.
        struct stat now {};
        const bool exists = lstat(kLogFolder, &now) == 0;
        EXPECT_EQ(exists, g_suite->logFolderExisted) << kLogFolder;
        if (exists && g_suite->logFolderExisted) {
            EXPECT_EQ(now.st_uid, g_suite->logFolder.st_uid) << kLogFolder;
            EXPECT_EQ(now.st_gid, g_suite->logFolder.st_gid) << kLogFolder;
            EXPECT_EQ(now.st_mode, g_suite->logFolder.st_mode) << kLogFolder;
        }
        if (failed) printf("The scheduler's folder (logs, jobs, documents) is kept: %s\n", folder.c_str());
        delete g_suite;
        g_suite = nullptr;
    }
};

PrivateCups& Cups() { return g_suite->cups; }

class E2E : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(g_suite, nullptr) << "the scheduler could not be set up"; }
};

// What the scheduler logged about one of a job's programs (our filter, or
// the emulator's backend): its start, and how it ended ("exited with no
// errors.", "stopped with status 1.", ...; empty while it runs).
struct ProcessRun {
    bool started = false;
    std::string end;
};
ProcessRun ProcessOfJob(int job, const std::string& program)
{
    ProcessRun f;
    const std::string tag = "[Job " + std::to_string(job) + "] ";
    for (const std::string& line : Lines(ReadFile(Cups().ErrorLog()))) {
        if (line.find(tag) == std::string::npos || line.find(program) == std::string::npos) continue;
        if (line.find("Started filter " + program) != std::string::npos ||
            line.find("Started backend " + program) != std::string::npos)
            f.started = true;
        size_t at = line.find(program + ") ");
        if (at != std::string::npos) f.end = line.substr(at + program.size() + 2);
    }
    return f;
}
std::string FilterProgram() { return Cups().Folder() + "/serverbin/filter/rastertokvcrd"; }
std::string BackendProgram() { return Cups().Folder() + "/serverbin/backend/kvemu"; }
ProcessRun FilterOfJob(int job) { return ProcessOfJob(job, FilterProgram()); }

// Waits until the program of the job has ended; false when it has not
// within `timeout` seconds.
bool WaitProcessEnd(int job, const std::string& program, double timeout)
{
    auto start = std::chrono::steady_clock::now();
    while (ProcessOfJob(job, program).end.empty()) {
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > timeout) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

struct Printed {
    Job job;
    std::string folder;      // the emulator's files of the job
    std::string transcript;  // one command a line
    std::string dialogue;    // with the printer's replies
};

int SubmitOrFail(const std::string& queue, const std::string& file, const std::vector<std::string>& options)
{
    std::string err;
    int id = Cups().Submit(queue, file, options, &err);
    EXPECT_GT(id, 0) << err;
    return id;
}

Printed WaitPrinted(const std::string& queue, int id, double timeout = 60)
{
    Printed p;
    p.job = Cups().WaitJob(id, timeout);
    p.folder = Cups().JobFolder(queue, id);
    p.transcript = ReadFile(p.folder + "/transcript.txt");
    p.dialogue = ReadFile(p.folder + "/dialogue.txt");
    return p;
}

// A job that went through the whole chain to the emulator and completed.
void ExpectCompleted(const Printed& p)
{
    EXPECT_EQ(p.job.state, JOB_COMPLETED) << "job " << p.job.id << ": " << p.job.reasons << " " << p.job.printerMessage;
    ProcessRun f = FilterOfJob(p.job.id);
    EXPECT_TRUE(f.started) << "job " << p.job.id << " did not run rastertokvcrd";
    EXPECT_EQ(f.end, "exited with no errors.") << "job " << p.job.id;
    struct stat st {};
    EXPECT_EQ(stat((p.folder + "/transcript.txt").c_str(), &st), 0) << "no transcript from the emulator: " << p.folder;
}

TEST_F(E2E, InstalledWhereTheSchedulerFindsIt)
{
    Outcome models = RunProgram({"lpinfo", "-m"});
    ASSERT_EQ(models.status, 0) << models.output;
    std::vector<std::string> lines = Lines(models.output);
    for (const Model& m : kModels)
        EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string(m.ppd) + " " + m.description), 1)
            << m.ppd << " in\n" << models.output;

    Outcome devices = RunProgram({"lpinfo", "-v"});
    EXPECT_NE(devices.output.find("direct kvemu\n"), std::string::npos) << devices.output;

    Outcome queues = RunProgram({"lpstat", "-v"});
    for (const Model& m : kModels)
        EXPECT_NE(queues.output.find(std::string("device for ") + m.queue + ": kvemu:" + Cups().Folder() + "/out/" +
                                     m.queue + "?model=" + std::to_string(m.code)),
                  std::string::npos)
            << queues.output;

    // The installed filter is the one built, as CUPS wants it: root's and
    // not writable by group or others.
    const std::string installed = std::string(KV_CUPS_SERVERBIN) + "/filter/rastertokvcrd";
    struct stat st {};
    ASSERT_EQ(stat(installed.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(ReadFile(installed), ReadFile(KV_FILTER));
}

// ---- what the printer receives ----

// An area command and its panels, the window's rows from y, at 300 dpi
// across; no area command when `area` is null (the V580).
std::string Group(const char* area, std::initializer_list<const char*> panels, int w, int y, int h, int dpi, int rbn)
{
    std::string s;
    const std::string window = "w=" + std::to_string(w) + " h=" + std::to_string(h);
    if (area)
        s += std::string(area) + " x=0 y=" + std::to_string(y) + " " + window + " dpi=" + std::to_string(dpi) + "\n";
    for (const char* p : panels)
        s += std::string("PANEL name=") + p + " side=0 " + window + " rbn=" + std::to_string(rbn) +
             " ptype=0 top=" + std::to_string(y) + " bytes=" + std::to_string(w * h) + "\n";
    return s;
}
// The groups of a G470C or DA6900 side: colour and black over the whole
// card (h rows at the panel's resolution), the overlay always at 300 dpi,
// and the half-length colour panels of the picture: from its first colour
// row, 60, half the card down.
std::string Colour(int rbn, int dpi = 1, int h = 1016)
{
    return Group("SETYMC", {"Yellow", "Magenta", "Cyan"}, 656, 0, h, dpi, rbn);
}
std::string HalfColour(int rbn) { return Group("SETYMC", {"Yellow", "Magenta", "Cyan"}, 656, 60, 508, 1, rbn); }
std::string Black(int rbn, int dpi = 1, int h = 1016) { return Group("SETK", {"Black"}, 656, 0, h, dpi, rbn); }
std::string Overlay(int rbn) { return Group("SETO", {"OverCort"}, 656, 0, 1016, 1, rbn); }
// A side on the YMCKO ribbon with every plane inked.
std::string Ymcko() { return Colour(4) + Black(4) + Overlay(4); }

const char* const kRewritableSettings =  // G470RW, the PPD's defaults
    "RWCARDTYPE type=mblack\nRWINPUT input=F\nRWOUTPUT output=a\nRWPRINTTEMP value=10\nRWCONTRAST value=10\n"
    "RWSPEED value=10\nRWERASETEMP value=10\nRWSERIALSTART\nRWSURFACE\n";
const std::string kRewritableCard =
    kRewritableSettings + std::string("RWIMAGE bytes=82296\nRWERASE bytes=82296\nRWCARDOUT\n");
const char* const kHybridSettings =  // DA6900, between enter and leave
    "RWENTER\nRWCARDTYPE type=mblack\nRWPRINTTEMP value=10\nRWCONTRAST value=10\nRWSPEED value=10\n"
    "RWERASETEMP value=10\nRWLEAVE\n";
const char* const kHybridPanels =
    "PANEL name=WrBitMap side=0 w=656 h=1016 rbn=0 ptype=0 top=0 bytes=83312\n"
    "PANEL name=ErBitMap side=0 w=656 h=1016 rbn=0 ptype=0 top=0 bytes=83312\n";

// The dialogue a bidirectional job must show: each binary command followed
// by the printer's acknowledgement, each status poll by a status reply, and
// the text commands of the rewritable settings unanswered.
std::string WithReplies(const std::string& transcript)
{
    std::string s;
    for (const std::string& line : Lines(transcript)) {
        s += line + "\n";
        const std::string name = line.substr(0, line.find(' '));
        if (name == "STATUS")
            s += "<- status ready 40\n";
        else if (name.compare(0, 2, "RW") != 0 || name == "RWENTER" || name == "RWLEAVE")
            s += "<- ack 8\n";
    }
    return s;
}

using Rgb = std::array<int, 3>;

// A dot of a PNG, row 0 at the top; {-1, -1, -1} when it cannot be read.
Rgb Dot(const std::string& png, int x, int y)
{
    Rgb rgb{-1, -1, -1};
    FIBITMAP* bmp = FreeImage_Load(FIF_PNG, png.c_str(), 0);
    if (!bmp) return rgb;
    RGBQUAD c{};
    if (FreeImage_GetPixelColor(bmp, unsigned(x), FreeImage_GetHeight(bmp) - 1 - unsigned(y), &c))
        rgb = {c.rgbRed, c.rgbGreen, c.rgbBlue};
    FreeImage_Unload(bmp);
    return rgb;
}

bool Near(const Rgb& a, const Rgb& b, int tolerance)
{
    for (int i = 0; i < 3; ++i)
        if (std::abs(a[size_t(i)] - b[size_t(i)]) > tolerance) return false;
    return true;
}

std::string Show(const Rgb& c)
{
    return "(" + std::to_string(c[0]) + ", " + std::to_string(c[1]) + ", " + std::to_string(c[2]) + ")";
}

// Where the picture's bands lie on the card (rows from the top, at the
// middle column), and what they are.
const Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kBlack{0, 0, 0}, kWhite{255, 255, 255};
struct Spot {
    int y;
    Rgb colour;
};
const Spot kPictureSpots[] = {{30, kWhite}, {160, kRed}, {400, kGreen}, {640, kBlue}, {850, kBlack}, {980, kWhite}};

// The preview of a card side shows these colours at these rows (x 328).
void ExpectPreview(const std::string& png, const std::vector<Spot>& spots, int tolerance)
{
    for (const Spot& s : spots) {
        Rgb got = Dot(png, 328, s.y);
        EXPECT_TRUE(Near(got, s.colour, tolerance))
            << png << " row " << s.y << ": " << Show(got) << ", not " << Show(s.colour);
    }
}

std::string Preview(const Printed& p, int card, const char* side)
{
    return p.folder + "/preview-card" + std::to_string(card) + "-" + side + ".png";
}

struct JobCase {
    const char* name;
    const char* queue;
    const std::string* document;
    std::vector<std::string> options;
    std::string transcript;
};

// Submits every case at once (jobs of different queues run side by side)
// and checks each one's transcript.
std::vector<Printed> PrintAll(const std::vector<JobCase>& cases)
{
    std::vector<int> ids;
    for (const JobCase& c : cases) ids.push_back(SubmitOrFail(c.queue, *c.document, c.options));
    std::vector<Printed> printed;
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        printed.push_back(WaitPrinted(cases[i].queue, ids[i]));
        ExpectCompleted(printed.back());
        EXPECT_EQ(printed.back().transcript, cases[i].transcript);
    }
    return printed;
}

TEST_F(E2E, PictureOnEveryModel)
{
    std::vector<Printed> p = PrintAll({
        {"G470C", "kv470", &g_suite->png, {"CMS=0"}, "FEED type=0\n" + Ymcko() + "OUT\n"},
        {"G470RW", "kv471", &g_suite->png, {}, kRewritableCard},
        {"V580", "kv580", &g_suite->png, {"CMS=0"},
         "FEED type=0\nCARDTYPE type=0 mode=0\n" +
             Group(nullptr, {"Yellow", "Magenta", "Cyan", "Black"}, 1324, 0, 2112, 0, 4) +
             "TRANSFER\nOUT\nCARDTYPE type=0 mode=1\n"},
        {"DA6900", "kv6900", &g_suite->png, {},
         "FEED type=0\n" + Ymcko() + kHybridSettings + kHybridPanels + "OUT\n"},
    });
    ASSERT_EQ(p.size(), 4u);
    // The card as printed, right way up: the colour models without colour
    // correction show the picture's own colours.
    ExpectPreview(Preview(p[0], 1, "front"), {std::begin(kPictureSpots), std::end(kPictureSpots)}, 8);
    ExpectPreview(Preview(p[2], 1, "front"),
                  {{60, kWhite}, {320, kRed}, {800, kGreen}, {1280, kBlue}, {1700, kBlack}}, 8);
    // The rewritable card: image dots, black where the picture is black.
    ExpectPreview(Preview(p[1], 1, "front"), {{30, kWhite}, {850, kBlack}}, 0);
    for (const Printed& job : p) {
        struct stat st {};
        EXPECT_EQ(stat(Preview(job, 1, "front").c_str(), &st), 0) << job.folder;
        EXPECT_NE(stat(Preview(job, 1, "back").c_str(), &st), 0) << "a one-sided card has no back";
    }
}

// Each ribbon's panels, as the printer receives them, and what they leave
// on the card: the half-length ribbons colour only the first half of the
// card from the first coloured row down.
TEST_F(E2E, RibbonsAndResolutions)
{
    std::vector<Printed> p = PrintAll({
        {"YMCK", "kv470", &g_suite->png, {"CMS=0", "Rbn=0"}, "FEED type=0\n" + Colour(0) + Black(0) + "OUT\n"},
        {"YMCK half", "kv470", &g_suite->png, {"CMS=0", "Rbn=2"}, "FEED type=0\n" + HalfColour(2) + Black(2) + "OUT\n"},
        {"YMCKO half", "kv470", &g_suite->png, {"CMS=0", "Rbn=13"},
         "FEED type=0\n" + HalfColour(13) + Black(13) + Overlay(13) + "OUT\n"},
        // Black only: the whole picture halftoned, sent over its inked rows.
        {"K only", "kv470", &g_suite->png, {"CMS=0", "Rbn=10"},
         "FEED type=0\n" + Group("SETK", {"Black"}, 656, 60, 840, 1, 10) + "OUT\n"},
        {"300 x 600 colour, 300 x 1200 black", "kv470", &g_suite->png,
         {"CMS=0", "ResolutionColor=2", "ResolutionMono=4"},
         "FEED type=0\n" + Colour(4, 2, 2032) + Black(4, 4, 4064) + Overlay(4) + "OUT\n"},
    });
    ASSERT_EQ(p.size(), 5u);
    ExpectPreview(Preview(p[0], 1, "front"), {std::begin(kPictureSpots), std::end(kPictureSpots)}, 8);
    ExpectPreview(Preview(p[1], 1, "front"), {{160, kRed}, {400, kGreen}, {640, kWhite}, {850, kBlack}}, 8);
    ExpectPreview(Preview(p[3], 1, "front"), {{30, kWhite}, {850, kBlack}, {980, kWhite}}, 0);
    ExpectPreview(Preview(p[4], 1, "front"), {std::begin(kPictureSpots), std::end(kPictureSpots)}, 8);
}

// Both sides of one card from a two-page PDF, waiting for the printer and
// reading its acknowledgements: a status poll before the card and after it.
TEST_F(E2E, TwoPagePdfDuplexWithBidi)
{
    std::vector<Printed> p = PrintAll({
        {"G470C", "kv470", &g_suite->pdf, {"DualSidePrinting=1", "Bidi=1", "sides=two-sided-long-edge"},
         "STATUS\nFEED type=0\n" + Ymcko() + "REVERSE\n" + Ymcko() + "OUT\nSTATUS\n"},
        // The G470RW prints one side only: a card a page, each followed by
        // a wait for the printer.
        {"G470RW", "kv471", &g_suite->pdf, {"Bidi=1"}, "STATUS\n" + kRewritableCard + "STATUS\n" + kRewritableCard + "STATUS\n"},
        // Colour only on the front, the rewritable part only on the back.
        {"DA6900", "kv6900", &g_suite->pdf, {"DualSidePrinting=1", "Bidi=1", "PrintArea=1", "PrintAreaB=2"},
         "STATUS\nFEED type=0\n" + Ymcko() + "REVERSE\n" + kHybridSettings + kHybridPanels + "OUT\nSTATUS\n"},
    });
    ASSERT_EQ(p.size(), 3u);
    for (const Printed& job : p) EXPECT_EQ(job.dialogue, WithReplies(job.transcript)) << job.folder;
    // The PDF's bands: red at the top of page 1, blue at the bottom of page
    // 2, black across the middle of both (colour correction on: only the
    // hue is checked, and pure black stays black).
    const std::string front = Preview(p[0], 1, "front"), back = Preview(p[0], 1, "back");
    Rgb red = Dot(front, 80, 140), blue = Dot(back, 80, 875);
    EXPECT_TRUE(red[0] > 200 && red[1] < 100 && red[2] < 100) << Show(red);
    EXPECT_TRUE(blue[2] > 200 && blue[0] < 150 && blue[1] < 100) << Show(blue);
    ExpectPreview(front, {{557, kBlack}, {875, kWhite}}, 0);
    ExpectPreview(back, {{140, kWhite}, {557, kBlack}}, 0);
}

// cancel while the printer says it is busy: the filter, waiting for it, stops
// at its next look at the cancel flag; it ends within two seconds, and
// nothing but status polls reached the printer.
TEST_F(E2E, CancelWhileThePrinterIsBusy)
{
    kvtest::ClearLog();
    int id = SubmitOrFail(kBusyQueue, g_suite->png, {"Bidi=1"});
    ASSERT_TRUE(kvtest::WaitForLogLine("Main status: 0x4d000101", 30)) << "the filter never polled a busy printer";
    auto start = std::chrono::steady_clock::now();
    Outcome cancel = RunProgram({"cancel", kBusyQueue + std::string("-") + std::to_string(id)});
    ASSERT_EQ(cancel.status, 0) << cancel.output;
    ASSERT_TRUE(WaitProcessEnd(id, FilterProgram(), 10));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 2.0);
    // SIGTERM is no failure of the filter.
    EXPECT_EQ(FilterOfJob(id).end, "exited with no errors.");
    EXPECT_EQ(Cups().WaitJob(id, 10).state, JOB_CANCELED);

    ASSERT_TRUE(WaitProcessEnd(id, BackendProgram(), 10));
    const std::string folder = Cups().JobFolder(kBusyQueue, id);
    const std::vector<std::string> commands = Lines(ReadFile(folder + "/transcript.txt"));
    EXPECT_FALSE(commands.empty()) << folder;
    for (const std::string& c : commands) EXPECT_EQ(c, "STATUS");
    for (const std::string& line : Lines(ReadFile(folder + "/dialogue.txt"))) {
        if (line.compare(0, 3, "<- ") == 0) {
            EXPECT_EQ(line, "<- status busy 40");
        }
    }
}

// The reason the filter gives when run by hand on the case's raster
// against the same printer: its "ERROR: " line without the prefix.
std::string ReasonByHand(const FailingCase& c)
{
    kvemu::RunOptions byHand;
    byHand.env = {"PPD=" + std::string(KV_PPD_DIR) + "/korvan-g470c.ppd"};
    // Its own log folder: the machine's is lent to lp while the suite runs.
    byHand.privateTmp = true;
    std::string err;
    EXPECT_TRUE(kvemu::parseOptions(c.emulator, byHand.script, byHand.model, byHand.rawDataSize, &err)) << err;
    kvemu::RunResult r = kvemu::runProgram({KV_FILTER, "1", "user", "card", "1", "Bidi=1", *c.raster}, byHand);
    EXPECT_EQ(r.exitStatus, 1) << r.stderrText;
    if (r.stderrText.size() < 9 || r.stderrText.compare(0, 7, "ERROR: ") != 0 || r.stderrText.back() != '\n') {
        ADD_FAILURE() << "no ERROR: line: " << r.stderrText;
        return "";
    }
    return r.stderrText.substr(7, r.stderrText.size() - 8);
}

// Prints the case through the scheduler; true when the queue shows the
// reason, as the job's printer-state-message and in lpstat -l, and the job
// is stopped. The queue is made ready again for the next job.
bool ShowsReasonInQueue(const FailingCase& c, const std::string& reason, std::string* seen)
{
    int id = SubmitOrFail(c.queue, *c.raster, {"document-format=application/vnd.cups-raster", "Bidi=1"});
    if (id <= 0) return false;
    Printed p = WaitPrinted(c.queue, id);
    Outcome lpstat = RunProgram({"lpstat", "-l", "-o", c.queue});
    const bool listed = lpstat.output.find(c.queue + "-" + std::to_string(id) + " ") != std::string::npos;
    const bool ok = p.job.state == JOB_STOPPED && p.job.printerMessage == reason && listed &&
                    lpstat.output.find("\tStatus: " + reason + "\n") != std::string::npos &&
                    FilterOfJob(id).end == "stopped with status 1.";
    if (!ok)
        *seen = "job " + std::to_string(id) + ": state " + std::to_string(p.job.state) + ", message \"" +
                p.job.printerMessage + "\", filter " + FilterOfJob(id).end + "\n" + lpstat.output;
    RunProgram({"cancel", c.queue + "-" + std::to_string(id)});
    RunProgram({"cupsenable", c.queue});
    return ok;
}

// A filter that fails writes its reason as an "ERROR: " line; the scheduler
// shows it as the job's printer-state-message and in lpstat -l, and stops
// the job. The reason is the one the filter gives when run by hand on the
// same raster against the same printer.
TEST_F(E2E, FailingFilterShowsItsReasonInTheQueue)
{
    for (const FailingCase& c : FailingCases("")) {
        SCOPED_TRACE(c.what);
        const std::string reason = ReasonByHand(c);
        ASSERT_FALSE(reason.empty());
        std::string seen;
        EXPECT_TRUE(ShowsReasonInQueue(c, reason, &seen)) << seen;
    }
}

// Pins a process, every thread of it, to the given cores; its children
// started later inherit the set.
bool Pin(pid_t pid, const cpu_set_t& cores)
{
    bool any = false;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        if (sched_setaffinity(atoi(task.path().filename().c_str()), sizeof cores, &cores) != 0) return false;
        any = true;
    }
    return any;
}

// Keeps every core busy while it lives, one `yes > /dev/null` pinned to
// each, and the scheduler's core busier still: the scheduler, and with it
// the filters it starts, shares the first core with as many again (two at
// least), so that a filter's end and its last lines often reach the
// scheduler together. The load dies with the test process, should that end
// first.
class BusyCores {
public:
    explicit BusyCores(pid_t scheduler)
    {
        cpu_set_t all;
        CPU_ZERO(&all);
        sched_getaffinity(0, sizeof all, &all);
        std::vector<int> cores;
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &all)) cores.push_back(c);
        if (cores.empty()) return;
        for (int c : cores) Start(c);
        for (size_t i = 0; i < std::max<size_t>(2, cores.size()); ++i) Start(cores.front());

        cpu_set_t first;
        CPU_ZERO(&first);
        CPU_SET(cores.front(), &first);
        if (sched_getaffinity(scheduler, sizeof scheduler_, &scheduler_) == 0 && Pin(scheduler, first))
            pinned_ = scheduler;
    }
    ~BusyCores()
    {
        for (pid_t pid : pids_) kill(pid, SIGKILL);
        for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
        if (pinned_ > 0) Pin(pinned_, scheduler_);
    }
    // Whether the load and the pinning are in place.
    bool Ready() const { return !pids_.empty() && pinned_ > 0; }
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

private:
    void Start(int core)
    {
        pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(core, &one);
            sched_setaffinity(0, sizeof one, &one);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            execlp("yes", "yes", static_cast<char*>(nullptr));
            _exit(127);
        }
        if (pid > 0) pids_.push_back(pid);
    }

    std::vector<pid_t> pids_;
    pid_t pinned_ = -1;
    cpu_set_t scheduler_{};
};

// The same with every core busy, job after job: the scheduler must read
// the reason before it handles the filter's end, every time. KV_E2E_LOADED_JOBS
// sets the number of jobs (both cases in turn).
TEST_F(E2E, FailingFilterShowsItsReasonUnderLoad)
{
    const char* env = getenv("KV_E2E_LOADED_JOBS");
    const int jobs = env != nullptr ? atoi(env) : 12;
    ASSERT_GT(jobs, 0);
    const std::vector<FailingCase> cases = FailingCases("-load");
    std::vector<std::string> reasons;
    for (const FailingCase& c : cases) {
        reasons.push_back(ReasonByHand(c));
        ASSERT_FALSE(reasons.back().empty()) << c.what;
    }

    BusyCores busy(Cups().SchedulerPid());
    ASSERT_TRUE(busy.Ready()) << "could not load the cores and pin the scheduler";
    int lost = 0;
    for (int i = 0; i < jobs; ++i) {
        const size_t k = static_cast<size_t>(i) % cases.size();
        std::string seen;
        if (!ShowsReasonInQueue(cases[k], reasons[k], &seen)) {
            ++lost;
            ADD_FAILURE() << "job " << i + 1 << " of " << jobs << " (" << cases[k].what << "): " << seen;
        }
    }
    printf("%d of %d failing jobs under load showed their reason\n", jobs - lost, jobs);
}

}  // namespace

// The suite installs the driver and runs a scheduler: it cannot run at all
// without root, and says so with the skip status 77. Anything else that
// keeps it from running fails it.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (geteuid() != 0) {
        printf("The end-to-end tests install the driver and run a CUPS scheduler: run them as root.\n");
        return 77;
    }
    ::testing::AddGlobalTestEnvironment(new Environment);
    return RUN_ALL_TESTS();
}
