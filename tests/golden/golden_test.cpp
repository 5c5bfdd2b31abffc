// The filter's whole output for a fixed set of jobs, against a recording:
// every model and ribbon, the rewritable models, black-only printing, two
// sides, each resolution, colour correction on and off and the half turn.
// Per job the recording holds the SHA-256 of each input page and of the
// whole printer stream, one transcript line per command with the digests
// of its bytes, and the log lines (level, message and source file;
// pointers, times, thread ids and line numbers left out).
//
// This is a recording made from main, which detects change: it says that
// the output is the same as before, not that it is right. The exact-byte
// tests of each component are what say the bytes are right.
//
// The pages are fixed files, inputs/*.ras (the jobs and their pages are in
// golden_jobs.h): raster that cupsfilter once made from the sample
// pictures, kept in CUPS raster's compressed form and expanded here to the
// very stream cupsfilter wrote, so that the page lines' digests prove the
// input. The test runs no cupsfilter, so updates of cups-filters or
// Ghostscript do not move its inputs; a missing or unreadable input fails
// it. tests/job/test_realraster.cpp runs the real cupsfilter chain.
//
// KV_GOLDEN_RECORD=1 writes the recording anew from the filter as built.
// build/tests/golden/make_golden_inputs makes the inputs anew with the
// installed cupsfilter, for when new inputs are wanted; record afterwards.
#include <gtest/gtest.h>

#include <nettle/sha2.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "FilterRun.h"
#include "golden_jobs.h"
#include "kvemu.h"
#include "real_raster.h"

namespace golden {
// Test names in gtest's messages.
void PrintTo(const Job& j, std::ostream* os) { *os << j.name; }
}  // namespace golden

using namespace kvtest;
using golden::Job;
using golden::Page;

namespace {

const std::string kPpdDir = KV_PPD_DIR;
const std::string kInputs = KV_GOLDEN_INPUTS;
const std::string kRecorded = KV_GOLDEN_DIR;

std::string Sha256(const void* data, size_t size)
{
    sha256_ctx ctx;
    sha256_init(&ctx);
    sha256_update(&ctx, size, static_cast<const uint8_t*>(data));
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&ctx, sizeof digest, digest);
    std::string hex;
    char b[3];
    for (uint8_t d : digest) {
        snprintf(b, sizeof b, "%02x", d);
        hex += b;
    }
    return hex;
}

std::string Sha256(const std::string& s) { return Sha256(s.data(), s.size()); }
std::string Sha256(const std::vector<uint8_t>& v) { return Sha256(v.data(), v.size()); }

// The log of one run of process pid, without times, thread ids and source
// lines, pointers masked. The log file is the machine's: false when lines
// of another run are in it, or the run's own lines are not all there.
bool NormalizedLog(pid_t pid, std::string& out)
{
    std::ifstream in(kLogPath, std::ios::binary);
    static const std::regex pointer("0x[0-9a-f]+");
    char mainThread[32];
    snprintf(mainThread, sizeof mainThread, "[%04d]", static_cast<int>(pid));
    out.clear();
    int lines = 0;
    bool ended = false;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t open = line.find(" [");
        const size_t tid = line.find("] ");
        const size_t source = line.rfind(' ');
        if (open == std::string::npos || tid == std::string::npos || source <= tid) return false;
        std::string text = line.substr(tid + 2, source - tid - 2);
        // The writer thread writes the two start lines; the main thread the rest.
        const bool start = text.compare(0, 10, "LOG_ALARM ") == 0;
        if (start != (lines++ < 2)) return false;
        if (!start && line.compare(open + 1, tid + 1 - open - 1, mainThread) != 0) return false;
        std::string file = line.substr(source + 1);
        file = file.substr(0, file.rfind(':'));
        out += std::regex_replace(text, pointer, "0x?") + " | " + file + "\n";
        ended = ended || text == "LOG_DEBUG EndDoc out and finish job";
    }
    return lines > 2 && ended;
}

// The data files of /opt/korvan are the machine's too: a run counts only
// when they are the build's before and after it.
bool DataFilesAsBuilt()
{
    namespace fs = std::filesystem;
    const fs::path built = std::string(KV_DATA_ROOT) + "/opt/korvan";
    std::error_code ec;
    for (fs::recursive_directory_iterator it(built, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        const fs::path installed = "/opt/korvan" / fs::relative(it->path(), built);
        if (ReadFile(it->path().string()) != ReadFile(installed.string())) return false;
    }
    return !ec;
}

class Golden : public FilterFixture<::testing::TestWithParam<Job>> {
protected:
    // Each distinct page is expanded once per test run.
    static std::map<std::string, std::string>& Expanded()
    {
        static std::map<std::string, std::string> expanded;
        return expanded;
    }
    static std::string& Folder()
    {
        static std::string folder;
        return folder;
    }

    static void SetUpTestSuite()
    {
        char name[] = "/tmp/kvgolden-XXXXXX";
        if (mkdtemp(name) != nullptr) Folder() = name;
    }
    static void TearDownTestSuite()
    {
        if (!Folder().empty() && system(("rm -rf '" + Folder() + "'").c_str()) != 0)
            ADD_FAILURE() << "could not remove " << Folder();
        Expanded().clear();
    }

    // The page's input file as an uncompressed raster stream; empty when
    // the file is missing or does not read as one raster page.
    std::string RasterOf(const Page& p)
    {
        const std::string name = golden::InputName(p);
        auto found = Expanded().find(name);
        if (found != Expanded().end()) return found->second;
        const std::string out = Folder() + "/" + name;
        if (access((kInputs + "/" + name).c_str(), R_OK) != 0 ||
            !JoinRaster({kInputs + "/" + name}, out))
            return "";
        Expanded()[name] = out;
        return out;
    }
};

TEST_P(Golden, OutputMatchesRecording)
{
    ASSERT_FALSE(Folder().empty()) << "no scratch folder in /tmp";
    const Job& job = GetParam();

    std::ostringstream rec;
    rec << "job " << job.name << "\nppd " << job.ppd << "\noptions " << job.options << "\n";
    std::vector<std::string> files;
    for (const Page& p : job.pages) {
        const std::string ras = RasterOf(p);
        ASSERT_FALSE(ras.empty()) << "input " << kInputs << "/" << golden::InputName(p)
                                  << " is missing or is no raster page";
        files.push_back(ras);
        rec << "page " << p.ppd << " " << p.picture << (p.landscape ? " landscape" : "")
            << " sha256=" << Sha256(ReadFile(ras)) << "\n";
    }
    const std::string jobRaster = dir_ + "/job.ras";
    ASSERT_TRUE(JoinRaster(files, jobRaster));

    // A run of the filter elsewhere on the machine (outside the tests' log
    // lock) can write into the shared log, and other test runs install
    // their data files: such a run is made again.
    const std::string ppd = kPpdDir + "/" + job.ppd;
    Result r;
    std::string log;
    bool undisturbed = false;
    for (int attempt = 0; attempt < 5 && !undisturbed; ++attempt) {
        if (attempt > 0) sleep(1);
        if (!DataFilesAsBuilt()) continue;
        ClearLog();
        int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
        FilterProcess p({"7", "golden", "card", "1", job.options, jobRaster}, ppd.c_str(), in);
        close(in);
        r = p.Wait(120);
        undisturbed = NormalizedLog(p.pid(), log) && DataFilesAsBuilt();
    }
    ASSERT_TRUE(undisturbed) << "every run was disturbed: other runs of the filter wrote into "
                                "its log, or /opt/korvan did not hold the build's data files";
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");

    kvemu::Decoder d(job.model);
    d.feed(r.out.data(), r.out.size());
    d.finish();
    rec << "stream bytes=" << r.out.size() << " sha256=" << Sha256(r.out) << "\n";
    for (const kvemu::Command& c : d.commands()) {
        rec << c.line() << " | raw=" << Sha256(c.raw).substr(0, 16);
        if (!c.payload.empty()) rec << " data=" << Sha256(c.payload).substr(0, 16);
        rec << "\n";
    }
    rec << "log\n" << log;

    const std::string path = kRecorded + "/" + job.name + ".txt";
    const char* record = getenv("KV_GOLDEN_RECORD");
    if (record != nullptr && std::string(record) == "1") {
        std::ofstream out(path, std::ios::binary);
        out << rec.str();
        ASSERT_TRUE(static_cast<bool>(out)) << path;
        return;
    }

    const std::string expected = ReadFile(path);
    ASSERT_FALSE(expected.empty()) << "no recording " << path;
    std::istringstream want(expected), got(rec.str());
    std::string w, g;
    int line = 0, differing = 0;
    std::string first;
    for (;;) {
        const bool moreW = static_cast<bool>(std::getline(want, w));
        const bool moreG = static_cast<bool>(std::getline(got, g));
        if (!moreW && !moreG) break;
        ++line;
        if (moreW && moreG && w == g) continue;
        if (differing++ == 0)
            first = "line " + std::to_string(line) + "\n  recorded: " + (moreW ? w : "(none)") +
                    "\n  now:      " + (moreG ? g : "(none)");
    }
    EXPECT_EQ(differing, 0) << job.name << ": " << differing << " lines differ, first " << first;
}

INSTANTIATE_TEST_SUITE_P(Jobs, Golden, ::testing::ValuesIn(golden::kJobs),
                         [](const ::testing::TestParamInfo<Job>& info) {
                             std::string n = info.param.name;
                             for (char& c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

}  // namespace
