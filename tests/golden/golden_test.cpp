// The filter's whole output for a fixed set of jobs, against a recording:
// every model and ribbon, the rewritable models, black-only printing, two
// sides, each resolution, colour correction on and off and the half turn,
// on raster that cupsfilter makes from the sample pictures. Per job the
// recording holds the SHA-256 of each input page and of the whole printer
// stream, one transcript line per command with the digests of its bytes,
// and the log lines (level, message and source file; pointers, times,
// thread ids and line numbers left out).
//
// KV_GOLDEN_RECORD=1 writes the recording anew from the filter as built.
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
#include "kvemu.h"
#include "real_raster.h"

using namespace kvtest;

namespace {

const std::string kPpdDir = KV_PPD_DIR;
const std::string kSamples = KV_SAMPLES_DIR;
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

// A raster page: a sample picture through cupsfilter for a PPD; landscape
// pages come from the PPD with its card size turned.
struct Page {
    const char* ppd;      // korvan-<model>.ppd
    const char* picture;  // in samples/
    bool landscape;
};

const Page kG470C{"korvan-g470c.ppd", "id-card.png", false};
const Page kG470CPortrait{"korvan-g470c.ppd", "card-g470c.png", false};
const Page kG470CLandscape{"korvan-g470c.ppd", "card-landscape.png", true};
const Page kV580{"korvan-v580.ppd", "id-card.png", false};
const Page kV580Portrait{"korvan-v580.ppd", "card-v580.png", false};
const Page kG470RW{"korvan-g470rw.ppd", "card-g470rw.png", false};
const Page kG470RWCard{"korvan-g470rw.ppd", "id-card.png", false};
const Page kDA6900{"korvan-da6900.ppd", "card-landscape.png", false};
const Page kDA6900Card{"korvan-da6900.ppd", "id-card.png", false};
// A white picture, made by the test: a side without any ink.
const char* const kWhite = "(white)";
const Page kG470CWhite{"korvan-g470c.ppd", kWhite, false};

struct Job {
    const char* name;  // also the recording's file name
    const char* ppd;
    int model;
    const char* options;
    std::vector<Page> pages;
};

void PrintTo(const Job& j, std::ostream* os) { *os << j.name; }

const Job kJobs[] = {
    // G470C: the defaults are YMCKO with colour correction at 300 x 300 dpi.
    {"g470c-ymcko-default", "korvan-g470c.ppd", 470, "", {kG470C}},
    {"g470c-ymck-nocms", "korvan-g470c.ppd", 470, "Rbn=0 CMS=0", {kG470C}},
    {"g470c-ymckhalf", "korvan-g470c.ppd", 470, "Rbn=2", {kG470CPortrait}},
    {"g470c-ymckohalf-rotation", "korvan-g470c.ppd", 470, "Rbn=13 Rotation=1", {kG470C}},
    {"g470c-konly-mono4-ordered", "korvan-g470c.ppd", 470, "Rbn=10 ResolutionMono=4 Halftone=1",
     {kG470C}},
    {"g470c-monoprint-mono2-ordered", "korvan-g470c.ppd", 470,
     "MonoPrint=1 ResolutionMono=2 Halftone=1", {kG470C}},
    {"g470c-colour2-mono2", "korvan-g470c.ppd", 470, "ResolutionColor=2 ResolutionMono=2",
     {kG470C}},
    {"g470c-colour2-mono4-nocms", "korvan-g470c.ppd", 470,
     "ResolutionColor=2 ResolutionMono=4 CMS=0 Rbn=0", {kG470CPortrait}},
    {"g470c-duplex-rotation", "korvan-g470c.ppd", 470, "DualSidePrinting=1 Rotation=3 Rbn=0",
     {kG470C, kG470CPortrait, kG470C}},
    {"g470c-duplex-white-back", "korvan-g470c.ppd", 470, "DualSidePrinting=1",
     {kG470CPortrait, kG470CWhite}},
    {"g470c-konly-white", "korvan-g470c.ppd", 470, "Rbn=10", {kG470CWhite}},
    {"g470c-landscape-monoprint-threshold", "korvan-g470c.ppd", 470,
     "MonoPrint=1 Halftone=2 CMS=0", {kG470CLandscape}},
    {"g470c-narrow-page", "korvan-g470c.ppd", 470, "Rbn=13", {kG470RWCard}},
    // V580: 600 x 600 dpi, no panel-area commands.
    {"v580-ymcko-default", "korvan-v580.ppd", 580, "", {kV580}},
    {"v580-konly-nocms", "korvan-v580.ppd", 580, "Rbn=10 CMS=0", {kV580Portrait}},
    {"v580-monoprint-ordered", "korvan-v580.ppd", 580, "MonoPrint=1 Halftone=1", {kV580}},
    {"v580-duplex-ymckhalf-rotation", "korvan-v580.ppd", 580,
     "DualSidePrinting=1 Rbn=2 Rotation=2", {kV580, kV580Portrait}},
    {"v580-ymckohalf-landscape", "korvan-v580.ppd", 580, "Rbn=13 CMS=0",
     {{"korvan-v580.ppd", "card-landscape.png", true}}},
    // G470RW: image and erase data.
    {"g470rw-default", "korvan-g470rw.ppd", 471, "", {kG470RW}},
    {"g470rw-ordered-iso-cms", "korvan-g470rw.ppd", 471, "Halftone=1 Erase=2 CMS=1",
     {kG470RWCard}},
    {"g470rw-duplex-threshold", "korvan-g470rw.ppd", 471,
     "DualSidePrinting=1 Halftone=2 Erase=4 Rotation=1", {kG470RW, kG470RWCard, kG470RW}},
    // DA6900: colour part and rewritable part of every side.
    {"da6900-default", "korvan-da6900.ppd", 6900, "", {kDA6900}},
    {"da6900-ymck-offsets", "korvan-da6900.ppd", 6900,
     "Rbn=0 Erase=3 HorOffsetOfErasable=Minus12 VerOffsetOfErasable=Plus7 MarginOfErasable=5",
     {kDA6900Card}},
    {"da6900-duplex-areas", "korvan-da6900.ppd", 6900,
     "DualSidePrinting=1 Rbn=13 ResolutionColor=2 Rotation=3 PrintArea=1 PrintAreaB=2 "
     "EraseBack=2 MarginOfNonErasableB=6 CMS=0",
     {kDA6900Card, kDA6900}},
    {"da6900-konly-rwonly", "korvan-da6900.ppd", 6900, "Rbn=10 PrintArea=2 Erase=1", {kDA6900}},
};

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
    // Each distinct page is made once per test run.
    static std::map<std::string, std::string>& Made()
    {
        static std::map<std::string, std::string> made;
        return made;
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
        Made().clear();
    }

    std::string RasterOf(const Page& p)
    {
        const std::string key = std::string(p.ppd) + "|" + p.picture + (p.landscape ? "|l" : "");
        auto found = Made().find(key);
        if (found != Made().end()) return found->second;
        const std::string base = Folder() + "/" + std::to_string(Made().size());
        std::string ppd = kPpdDir + "/" + p.ppd;
        if (p.landscape) {
            if (!WriteLandscapePpd(ppd, base + ".ppd")) return "";
            ppd = base + ".ppd";
        }
        std::string picture = kSamples + "/" + p.picture;
        if (p.picture == kWhite) {
            kvemu::Picture white;
            white.width = 328;
            white.height = 508;
            white.grey.assign(static_cast<size_t>(white.width) * white.height, 255);
            picture = base + ".png";
            if (!kvemu::writePng(picture, white)) return "";
        }
        if (!MakeRaster(ppd, picture, base + ".ras")) return "";
        Made()[key] = base + ".ras";
        return base + ".ras";
    }
};

TEST_P(Golden, OutputMatchesRecording)
{
    if (!HaveCupsfilter()) GTEST_SKIP() << "cupsfilter is not installed";
    ASSERT_FALSE(Folder().empty());
    const Job& job = GetParam();

    std::ostringstream rec;
    rec << "job " << job.name << "\nppd " << job.ppd << "\noptions " << job.options << "\n";
    std::vector<std::string> files;
    for (const Page& p : job.pages) {
        const std::string ras = RasterOf(p);
        ASSERT_FALSE(ras.empty()) << "cupsfilter failed for " << p.picture << " on " << p.ppd;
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

INSTANTIATE_TEST_SUITE_P(Jobs, Golden, ::testing::ValuesIn(kJobs),
                         [](const ::testing::TestParamInfo<Job>& info) {
                             std::string n = info.param.name;
                             for (char& c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

}  // namespace
