// End to end: the installed driver under a CUPS scheduler of the tests' own,
// printing real documents with lp to queues whose printer is the emulator.
//
// The suite installs the driver (cmake --install of this build), starts the
// scheduler, creates one queue per model from the PPDs by the names that
// `lpinfo -m` lists, and makes its documents: a PNG picture (ImageMagick)
// and a two-page PDF (Ghostscript), which the cups-filters programs turn
// into raster. Needs root; skipped otherwise.
#include <gtest/gtest.h>

#include "FilterRun.h"
#include "PrivateCups.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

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

struct Suite {
    PrivateCups cups;
    std::unique_ptr<kvtest::LogLock> lock;
    std::string png, pdf, shortRaster;
};
Suite* g_suite = nullptr;

bool Found(const std::string& program)
{
    if (program[0] == '/') return access(program.c_str(), X_OK) == 0;
    return RunProgram({"sh", "-c", "command -v " + program}).status == 0;
}

// Under the scheduler the filter runs as lp, and the logging facility takes
// no folder of another user: the log folder goes to lp while the suite runs
// (the keeper removes it afterwards, so that root's next run makes its own).
bool GiveLogFolderTo(uid_t uid, gid_t gid, std::string* err)
{
    std::error_code ec;
    std::filesystem::remove_all(kLogFolder, ec);
    if (mkdir(kLogFolder, 0755) != 0) {
        *err = std::string("mkdir ") + kLogFolder + ": " + strerror(errno);
        return false;
    }
    int fd = open(kLogFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    bool ok = fd >= 0 && fchown(fd, uid, gid) == 0 && fchmod(fd, 0755) == 0;
    if (fd >= 0) close(fd);
    if (!ok) *err = std::string("cannot give ") + kLogFolder + " to lp";
    return ok;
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

// Why the suite cannot run here; empty when it can.
std::string g_skipReason;

class Environment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (geteuid() != 0) {
            g_skipReason = "the end-to-end tests install the driver and run a CUPS scheduler: run them as root";
            return;
        }
        for (const char* tool : {"/usr/sbin/cupsd", "lp", "lpadmin", "lpinfo", "lpstat", "cancel", "cupsfilter", "gs",
                                 "convert"})
            if (!Found(tool)) {
                g_skipReason = std::string(tool) + " is not installed (scripts/deps.sh installs it)";
                return;
            }

        // The driver, installed as a user installs it.
        Outcome r = RunProgram({KV_CMAKE, "--install", KV_BUILD_DIR}, 300);
        ASSERT_EQ(r.status, 0) << r.output;

        g_suite = new Suite;
        g_suite->lock.reset(new kvtest::LogLock);
        std::string err;
        const passwd* lp = getpwnam("lp");
        ASSERT_NE(lp, nullptr);
        ASSERT_TRUE(GiveLogFolderTo(lp->pw_uid, lp->pw_gid, &err)) << err;
        ASSERT_TRUE(g_suite->cups.Start(KV_FILTER, KVEMU_BACKEND, kLogFolder, &err)) << err;
        for (const Model& m : kModels)
            ASSERT_TRUE(g_suite->cups.AddQueue(m.queue, m.ppd, "model=" + std::to_string(m.code), &err)) << err;
        ASSERT_TRUE(g_suite->cups.AddQueue("kvfail", "korvan/korvan-g470c.ppd", "model=470", &err)) << err;
        ASSERT_TRUE(MakeDocuments(*g_suite, &err)) << err;
    }
    void TearDown() override
    {
        if (!g_suite) return;
        const bool failed = ::testing::UnitTest::GetInstance()->Failed();
        const std::string folder = g_suite->cups.Folder();
        g_suite->cups.Stop(failed);
        if (failed) printf("The scheduler's folder (logs, jobs, documents) is kept: %s\n", folder.c_str());
        delete g_suite;
        g_suite = nullptr;
    }
};

const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new Environment);

PrivateCups& Cups() { return g_suite->cups; }

class E2E : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!g_skipReason.empty()) GTEST_SKIP() << g_skipReason;
        ASSERT_NE(g_suite, nullptr) << "the scheduler could not be set up";
    }
};

// What the scheduler logged about our filter in a job: its start, and how
// it ended ("exited with no errors.", "stopped with status 1.", ...).
struct FilterRun {
    bool started = false;
    std::string end;
};
FilterRun FilterOfJob(int job)
{
    FilterRun f;
    const std::string tag = "[Job " + std::to_string(job) + "] ";
    const std::string program = Cups().Folder() + "/serverbin/filter/rastertokvcrd";
    for (const std::string& line : Lines(ReadFile(Cups().ErrorLog()))) {
        if (line.find(tag) == std::string::npos || line.find(program) == std::string::npos) continue;
        if (line.find("Started filter " + program) != std::string::npos) f.started = true;
        size_t at = line.find(program + ") ");
        if (at != std::string::npos) f.end = line.substr(at + program.size() + 2);
    }
    return f;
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
    FilterRun f = FilterOfJob(p.job.id);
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

TEST_F(E2E, PictureOnEveryModel)
{
    std::vector<int> ids;
    for (const Model& m : kModels) ids.push_back(SubmitOrFail(m.queue, g_suite->png, {}));
    for (size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(kModels[i].queue);
        ExpectCompleted(WaitPrinted(kModels[i].queue, ids[i]));
    }
}

TEST_F(E2E, TwoPagePdfDuplexWithBidi)
{
    int id = SubmitOrFail("kv470", g_suite->pdf, {"DualSidePrinting=1", "Bidi=1", "sides=two-sided-long-edge"});
    ExpectCompleted(WaitPrinted("kv470", id));
}

// A filter that fails writes its reason as an "ERROR: " line; the scheduler
// shows it as the job's printer-state-message, in lpstat -l, and stops the
// job.
TEST_F(E2E, FailingFilterShowsItsReasonInTheQueue)
{
    // The reason the filter gives for this raster, run by hand.
    kvtest::Result byHand = kvtest::RunFilter({"1", "user", "short", "1", "", g_suite->shortRaster},
                                              (std::string(KV_PPD_DIR) + "/korvan-g470c.ppd").c_str());
    ASSERT_EQ(byHand.status, 1);
    ASSERT_EQ(byHand.err.compare(0, 7, "ERROR: "), 0) << byHand.err;
    ASSERT_EQ(byHand.err.back(), '\n');
    const std::string reason = byHand.err.substr(7, byHand.err.size() - 8);

    int id = SubmitOrFail("kvfail", g_suite->shortRaster, {"document-format=application/vnd.cups-raster"});
    Printed p = WaitPrinted("kvfail", id);
    EXPECT_EQ(p.job.state, JOB_STOPPED) << p.job.reasons;
    EXPECT_EQ(p.job.printerMessage, reason);
    EXPECT_EQ(FilterOfJob(id).end, "stopped with status 1.");
    Outcome lpstat = RunProgram({"lpstat", "-l", "-o", "kvfail"});
    EXPECT_NE(lpstat.output.find("kvfail-" + std::to_string(id) + " "), std::string::npos) << lpstat.output;
    EXPECT_NE(lpstat.output.find("\tStatus: " + reason + "\n"), std::string::npos) << lpstat.output;
}

}  // namespace
