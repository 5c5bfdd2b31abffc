// Memory that runs out anywhere in a job ends it like any other failure:
// the log line, "ERROR: Out of memory." for the scheduler, exit status 1,
// and only whole printer commands on the wire. The real filter runs on one
// page of each model with an allocator laid under it that fails on command
// (failnew.cpp): first where the printer, render and ribbon objects are
// made, then from points spread over the whole job on, for good.
#include <gtest/gtest.h>

#include "FilterRun.h"
#include "kvemu.h"

#include "Printer/Printer470RW.h"
#include "Printer/Printer6900.h"
#include "Printer/PrinterG470C.h"
#include "Printer/PrinterV580.h"
#include "Render/Render470.h"
#include "Render/Render470RW.h"
#include "Render/Render580.h"
#include "Render/Render6900.h"
#include "Ribbon/RbnRW.h"
#include "Ribbon/RbnYMCKO.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace kvtest;

namespace {

const std::string kPpdDir = KV_PPD_DIR;

// An object the filter makes with a plain new, and the log line just
// before it is made.
struct Site {
    const char* what;
    size_t size;
    const char* before;
};

struct Model {
    const char* name;
    int code;
    const char* ppd;
    unsigned width, height, dpi;
    std::vector<Site> sites;
};

void PrintTo(const Model& m, std::ostream* os) { *os << m.name; }

const Model kModels[] = {
    {"G470C", 470, "korvan-g470c.ppd", 656, 1016, 300,
     {{"printer", sizeof(PrinterG470C), "Create printer :G470C"},
      {"render", sizeof(Render470), "Create render :G470C"},
      {"ribbon", sizeof(RbnYMCKO), "Create ribbon ymcko"}}},
    {"G470RW", 471, "korvan-g470rw.ppd", 648, 1016, 300,
     {{"printer", sizeof(Printer470RW), "Create printer :G470RW"},
      {"render", sizeof(Render470RW), "Create render :G470RW"},
      {"ribbon", sizeof(RbnRW), "Create ribbon rw"}}},
    {"V580", 580, "korvan-v580.ppd", 1324, 2112, 600,
     {{"printer", sizeof(PrinterV580), "Create printer :V580"},
      {"render", sizeof(Render580), "Create render :V580"},
      {"ribbon", sizeof(RbnYMCKO), "Create ribbon ymcko"}}},
    {"DA6900", 6900, "korvan-da6900.ppd", 656, 1016, 300,
     {{"printer", sizeof(Printer6900), "Create printer :DA6900"},
      {"render", sizeof(Render6900), "Create render :DA6900"},
      {"rewritable part", sizeof(RbnRW2), "Delete render instance."},
      {"colour ribbon", sizeof(RbnYMCKO), "Create ribbon ymcko"}}},
};

class OutOfMemory : public FilterFixture<::testing::TestWithParam<Model>> {
protected:
    void SetUp() override
    {
        FilterFixture::SetUp();
        const Model& m = GetParam();
        ASSERT_TRUE(WriteRaster(Path("page.ras"), {Header(m.width, m.height, m.dpi)}));
    }

    // One run of the filter on the page with the allocator's plan.
    Result Run(const std::vector<std::string>& plan)
    {
        std::vector<std::string> env = {std::string("LD_PRELOAD=") + KV_FAILNEW};
        env.insert(env.end(), plan.begin(), plan.end());
        const std::string ppd = kPpdDir + "/" + GetParam().ppd;
        ClearLog();
        int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
        FilterProcess p({"1", "user", "title", "1", "CMS=0", Path("page.ras")}, ppd.c_str(), in, -1, env);
        close(in);
        return p.Wait(60);
    }

    // What reached the printer is whole commands only.
    void ExpectWholeCommands(const Result& r)
    {
        kvemu::Decoder d(GetParam().code);
        d.feed(r.out.data(), r.out.size());
        d.finish();
        for (const kvemu::Command& c : d.commands())
            EXPECT_TRUE(c.kind == kvemu::Kind::Binary || c.kind == kvemu::Kind::Text)
                << "not a whole command at byte " << c.offset << ": " << c.line().substr(0, 100);
    }
};

TEST_P(OutOfMemory, WhereTheJobsObjectsAreMade)
{
    for (const Site& s : GetParam().sites) {
        SCOPED_TRACE(s.what);
        Result r = Run({"KV_FAIL_NEW_SIZE=" + std::to_string(s.size)});
        ASSERT_FALSE(r.timedOut);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "ERROR: Out of memory.\n");
        ExpectWholeCommands(r);

        // The failure struck where it was meant to: the object's line comes
        // last but the out-of-memory line, and nothing failed before.
        std::vector<LogLine> log = FilterLog();
        size_t oom = log.size();
        for (size_t i = 0; i < log.size(); ++i)
            if (log[i].message == "Out of memory.") oom = i;
        ASSERT_LT(oom, log.size()) << "no out-of-memory line in the log";
        EXPECT_EQ(log[oom].level, "LOG_ERROR");
        ASSERT_GT(oom, 0u);
        EXPECT_EQ(log[oom - 1].message, s.before);
        for (size_t i = 0; i < oom; ++i) EXPECT_NE(log[i].level, "LOG_ERROR") << log[i].message;
    }
}

TEST_P(OutOfMemory, FromAnyPointOn)
{
    const std::string counted = Path("count");
    Result whole = Run({"KV_FAIL_NEW_COUNT=" + counted});
    ASSERT_EQ(whole.status, 0) << whole.err;
    ASSERT_EQ(whole.err, "");
    const long total = atol(ReadFile(counted).c_str());
    ASSERT_GT(total, 10) << "the allocator counted nothing: is it laid under the filter?";

    // Points all over the job, a few dozen at most; from the last ones on
    // nothing more is allocated, and the card is printed in full.
    const long step = std::max(1L, total / 24);
    for (long at = 1; at <= total + 1; at += step) {
        SCOPED_TRACE("every allocation from the " + std::to_string(at) + "th of " + std::to_string(total) +
                     " on fails");
        Result r = Run({"KV_FAIL_NEW_AT=" + std::to_string(at), "KV_FAIL_NEW_ALL=1"});
        ASSERT_FALSE(r.timedOut);
        if (r.status == 0) {
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.out, whole.out) << "a job that ends well prints the whole card";
            continue;
        }
        // A step that finds no memory for a bitmap gives up as on any other
        // failure: its own reason, one line.
        EXPECT_EQ(r.status, 1) << "ended by a signal: " << r.err;
        EXPECT_EQ(r.err.compare(0, 7, "ERROR: "), 0) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        ExpectWholeCommands(r);
    }
}

INSTANTIATE_TEST_SUITE_P(Models, OutOfMemory, ::testing::ValuesIn(kModels),
                         [](const ::testing::TestParamInfo<Model>& info) { return std::string(info.param.name); });

}  // namespace
