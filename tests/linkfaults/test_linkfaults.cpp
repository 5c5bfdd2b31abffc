// The printer link under faults: the real filter, with the bidirectional
// option, against a printer emulator that fails its replies in every way it
// can script, at every point of each model's card sequence. Every job must
// end within the link's time-outs, with the failure status and one "ERROR: "
// line, or be printed in full; a card is never left half-sent silently, and
// no wait spins.
//
// The jobs run many at once: most of their time is waiting. They check the
// exit status, standard error and what the printer received, never the log.
// Each filter gets a /tmp of its own, and with it a log of its own, so that
// these runs never empty or fill the one log under a test that reads it;
// where the machine does not allow that (it needs CAP_SYS_ADMIN), the jobs
// share the real log and hold the log lock instead.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "FilterRun.h"
#include "kvemu.h"

using namespace kvtest;

namespace {

const std::string kPpdDir = KV_PPD_DIR;

// Each quick fault at every point; in the sanitizer builds, whose programs
// are several times slower, the points take the quick faults in turn.
#ifdef KV_QUICK_FAULTS_IN_TURN
constexpr bool kEveryQuickFault = false;
#else
constexpr bool kEveryQuickFault = true;
#endif

// The longest wait of one reply read: the drain request's time-out, or the
// back channel's.
constexpr double kLinkTimeout = 15.0;
// After a read that fails at once the job ends within this, whatever it did
// before, on a loaded machine and with sanitizers too.
constexpr double kAfterFault = 6.0;

// A card side with ink in every plane: red, green, blue and black bands on
// white.
bool WriteDesign(const std::string& path, unsigned width, unsigned height, unsigned res,
                 int pages)
{
    static const unsigned char kBands[8][3] = {{255, 255, 255}, {255, 0, 0}, {255, 255, 255},
                                               {0, 255, 0},     {255, 255, 255}, {0, 0, 255},
                                               {0, 0, 0},       {255, 255, 255}};
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    cups_raster_t* r = cupsRasterOpen(fd, CUPS_RASTER_WRITE);
    bool ok = r != nullptr;
    for (int p = 0; ok && p < pages; ++p) {
        cups_page_header2_t h = Header(width, height, res);
        ok = cupsRasterWriteHeader2(r, &h) != 0;
        std::vector<unsigned char> row(h.cupsBytesPerLine);
        for (unsigned y = 0; ok && y < height; ++y) {
            const unsigned char* rgb = kBands[y * 8 / height];
            for (unsigned x = 0; x < width; ++x) std::copy(rgb, rgb + 3, &row[3 * x]);
            ok = cupsRasterWritePixels(r, row.data(), h.cupsBytesPerLine) == h.cupsBytesPerLine;
        }
    }
    if (r) cupsRasterClose(r);
    close(fd);
    return ok;
}

// Which points of a job's card the faults go to.
enum class Points {
    Every,      // the first status poll, each kind of command, the wait after the card
    Reverse,    // the turn of a two-sided card (its other points as on one side)
    LoneFront,  // a few of the front printed alone at the end of a duplex job
};

struct Sequence {
    const char* name;
    int model;
    const char* ppd;
    const char* options;
    unsigned width, height, res;
    int pages;
    int cardPage;  // the page whose end ends the card
    Points points;
};

const Sequence kSequences[] = {
    {"G470C", 470, "korvan-g470c.ppd", "Bidi=1 CMS=0", 656, 1016, 300, 1, 1, Points::Every},
    {"G470RW", 471, "korvan-g470rw.ppd", "Bidi=1", 648, 1016, 300, 1, 1, Points::Every},
    {"V580", 580, "korvan-v580.ppd", "Bidi=1 CMS=0", 1324, 2112, 600, 1, 1, Points::Every},
    {"DA6900", 6900, "korvan-da6900.ppd", "Bidi=1 CMS=0", 656, 1016, 300, 1, 1, Points::Every},
    {"G470C duplex", 470, "korvan-g470c.ppd", "Bidi=1 CMS=0 DualSidePrinting=1", 656, 1016, 300, 2,
     2, Points::Reverse},
    {"V580 duplex", 580, "korvan-v580.ppd", "Bidi=1 CMS=0 DualSidePrinting=1", 1324, 2112, 600, 2,
     2, Points::Reverse},
    {"DA6900 duplex", 6900, "korvan-da6900.ppd", "Bidi=1 CMS=0 DualSidePrinting=1", 656, 1016, 300,
     2, 2, Points::Reverse},
    {"G470C lone front", 470, "korvan-g470c.ppd", "Bidi=1 CMS=0 DualSidePrinting=1", 656, 1016,
     300, 1, 1, Points::LoneFront},
};
const Sequence& kG470C = kSequences[0];
const Sequence& kG470RW = kSequences[1];
const Sequence& kV580 = kSequences[2];
const Sequence& kDA6900 = kSequences[3];
const Sequence& kG470CDuplex = kSequences[4];
const Sequence& kV580Duplex = kSequences[5];
const Sequence& kDA6900Duplex = kSequences[6];

enum class Ends { Fails, Finishes, Cancelled };

struct Job {
    const Sequence* seq = nullptr;
    std::string what;
    kvemu::RunOptions opt;
    // Expected: how the job ends, how many commands of the reference run the
    // printer gets (then, after a failure, `trailing`; for a cancel, status
    // requests only), and standard error.
    Ends ends = Ends::Finishes;
    size_t commands = 0;
    std::vector<std::string> trailing;
    std::string error;
    // The exchange whose reply the fault spoils, and how long the job may
    // go on after it.
    int faultAt = -1;
    double afterFaultMin = 0;
    double afterFaultMax = kAfterFault;
    double minSeconds = 0;
    bool waits = false;  // the job adds a long wait to the reference: it must not spin
    kvemu::RunResult result;
};

std::vector<std::string> Lines(const kvemu::Result& r)
{
    std::vector<std::string> v;
    for (const kvemu::Command& c : r.commands) v.push_back(c.line());
    return v;
}

// A point: the exchange (the reply read) after a command.
struct Point {
    size_t exchange;
    std::string name;
};

std::string PointName(const std::string& line)
{
    std::string name = line.substr(0, line.find(' '));
    if (name == "PANEL" || name == "CARDTYPE") {
        size_t at = line.find(name == "PANEL" ? "name=" : "mode=");
        name += " " + line.substr(at, line.find(' ', at) - at);
    }
    return name;
}

std::vector<Point> PointsOf(const Sequence& s, const kvemu::Result& ref)
{
    const std::set<std::string> lone = {"FEED", "PANEL name=Black", "OUT", "status after the card"};
    std::vector<Point> points;
    std::set<std::string> seen;
    for (size_t i = 0; i < ref.exchanges.size(); ++i) {
        std::string name = PointName(ref.exchanges[i].lastCommand);
        if (name == "STATUS") name = i == 0 ? "first status poll" : "status after the card";
        if (!seen.insert(name).second) continue;
        if ((s.points == Points::Reverse && name != "REVERSE") ||
            (s.points == Points::LoneFront && lone.count(name) == 0))
            continue;
        points.push_back({i, name});
    }
    return points;
}

// The DA6900's rewritable enter and leave: a failed read of their
// acknowledgement does not end the card.
bool IgnoredAck(const std::string& line)
{
    return line.rfind("RWENTER", 0) == 0 || line.rfind("RWLEAVE", 0) == 0;
}

class LinkFaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/kvjob-linkfaults-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
        // The harness ignores SIGPIPE while it runs a job; with jobs on
        // several threads it must stay ignored throughout.
        signal(SIGPIPE, SIG_IGN);
        kvemu::RunOptions probe;
        probe.privateTmp = true;
        privateTmp_ = kvemu::runProgram({"/bin/true"}, probe).exitStatus == 0;
        if (!privateTmp_) {
            lock_.reset(new LogLock);
            ASSERT_TRUE(lock_->Held()) << lock_->Why();
        }
    }
    void TearDown() override
    {
        std::string cmd = "rm -rf '" + dir_ + "'";
        if (system(cmd.c_str()) != 0) ADD_FAILURE() << cmd;
    }

    std::string Raster(const Sequence& s) const { return dir_ + "/" + s.name + ".ras"; }

    kvemu::RunOptions Options(const Sequence& s) const
    {
        kvemu::RunOptions opt;
        opt.model = s.model;
        opt.env = {"PPD=" + kPpdDir + "/" + s.ppd};
        opt.timeout = std::chrono::milliseconds(60000);
        opt.keepPayloads = false;  // only the commands are compared
        opt.privateTmp = privateTmp_;
        return opt;
    }

    Job NewJob(const Sequence& s, const std::string& what) const
    {
        Job j;
        j.seq = &s;
        j.what = std::string(s.name) + ": " + what;
        j.opt = Options(s);
        j.commands = refs_.at(&s).commands.size();
        return j;
    }

    // How a job ends when the reply read of exchange `at` fails, once or,
    // when `broken`, at every read from there on (the channel is gone).
    void FailAt(Job& j, size_t at, bool broken) const
    {
        j.faultAt = static_cast<int>(at);
        const std::vector<kvemu::Exchange>& ex = refs_.at(j.seq).exchanges;
        size_t fatal = at;
        while (fatal < ex.size() && IgnoredAck(ex[fatal].lastCommand) && (broken || fatal == at))
            ++fatal;
        if (fatal == ex.size() || (!broken && fatal != at)) {
            j.ends = Ends::Finishes;
            return;
        }
        j.ends = Ends::Fails;
        j.commands = ex[fatal].afterCommand;
        const std::string page = std::to_string(j.seq->cardPage);
        if (fatal == 0) {
            j.error = "ERROR: The printer did not report its status.\n";
        } else if (fatal + 1 == ex.size()) {
            j.error = "ERROR: The printer did not report its status after page " + page + ".\n";
        } else {
            j.error = "ERROR: Page " + page + " could not be printed.\n";
            // The wait after a lone front follows it, printed or not.
            if (j.seq->points == Points::LoneFront) j.trailing = {"STATUS"};
        }
    }

    // Runs the jobs, several at once.
    void RunAll(std::vector<Job>& jobs) const
    {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        const unsigned workers = std::min(16u, std::max(8u, 4 * cores));
        std::atomic<size_t> next{0};
        std::vector<std::thread> pool;
        for (unsigned w = 0; w < workers; ++w)
            pool.emplace_back([&] {
                for (size_t i; (i = next++) < jobs.size();) {
                    const Sequence& s = *jobs[i].seq;
                    jobs[i].result = kvemu::runProgram(
                        {KV_FILTER, "1", "user", "title", "1", s.options, Raster(s)}, jobs[i].opt);
                }
            });
        for (std::thread& t : pool) t.join();
    }

    void Check(const Job& j) const;

    std::string dir_;
    bool privateTmp_ = false;
    std::unique_ptr<LogLock> lock_;
    std::map<const Sequence*, kvemu::Result> refs_;
    std::map<const Sequence*, kvemu::RunResult> refRuns_;
};

void LinkFaults::Check(const Job& j) const
{
    SCOPED_TRACE(j.what);
    const kvemu::RunResult& r = j.result;
    EXPECT_EQ(r.error, "");
    ASSERT_FALSE(r.timedOut) << "the job hung";
    EXPECT_EQ(r.termSignal, 0);
    EXPECT_GE(r.seconds, j.minSeconds);
    if (j.faultAt >= 0) {
        ASSERT_LT(static_cast<size_t>(j.faultAt), r.emu.exchanges.size()) << r.emu.dialogue();
        const double afterFault = r.seconds - r.emu.exchanges[static_cast<size_t>(j.faultAt)].seconds;
        EXPECT_GE(afterFault, j.afterFaultMin);
        EXPECT_LE(afterFault, j.afterFaultMax);
    }
    // What a wait adds to the processor time of the reference run is a
    // small part of what it adds to the wall time.
    const kvemu::RunResult& ref = refRuns_.at(j.seq);
    const double cpuLimit = ref.cpuSeconds + 0.35 * std::max(0.0, r.seconds - ref.seconds);
    if (j.waits) {
        EXPECT_LT(r.cpuSeconds, cpuLimit) << "the wait spins";
    }

    std::vector<std::string> got = Lines(r.emu);
    std::vector<std::string> want = Lines(refs_.at(j.seq));
    switch (j.ends) {
    case Ends::Fails:
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_EQ(r.stderrText, j.error);
        want.resize(j.commands);
        want.insert(want.end(), j.trailing.begin(), j.trailing.end());
        EXPECT_EQ(got, want) << r.emu.dialogue();
        break;
    case Ends::Finishes:
        EXPECT_EQ(r.exitStatus, 0);
        EXPECT_EQ(r.stderrText, "");
        if (j.commands > want.size()) want.insert(want.begin(), j.commands - want.size(), "STATUS");
        EXPECT_EQ(got, want) << r.emu.dialogue();
        break;
    case Ends::Cancelled: {
        EXPECT_EQ(r.exitStatus, 0);
        EXPECT_EQ(r.stderrText, "");
        EXPECT_GE(r.secondsAfterSigterm, 0.0);
        EXPECT_LT(r.secondsAfterSigterm, 5.0);
        want.resize(j.commands);
        ASSERT_GE(got.size(), want.size() + 3) << r.emu.dialogue();
        EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + long(want.size())), want);
        for (size_t i = want.size(); i < got.size(); ++i) EXPECT_EQ(got[i], "STATUS");
        // One poll a second: the busy printer's polls took as many seconds.
        EXPECT_GE(r.seconds, static_cast<double>(got.size() - want.size()) - 1.0);
        EXPECT_LT(r.cpuSeconds, cpuLimit) << "the wait spins";
        break;
    }
    }
}

}  // namespace

TEST_F(LinkFaults, EveryFaultAtEveryPointEndsTheJob)
{
    // Reference runs: no fault. Every binary command but the status request
    // is acknowledged once, the text commands never.
    {
        std::vector<Job> runs;
        for (const Sequence& s : kSequences) {
            ASSERT_TRUE(WriteDesign(Raster(s), s.width, s.height, s.res, s.pages)) << s.name;
            Job j;
            j.seq = &s;
            j.opt = Options(s);
            runs.push_back(j);
        }
        RunAll(runs);
        for (Job& j : runs) {
            SCOPED_TRACE(j.seq->name);
            ASSERT_EQ(j.result.exitStatus, 0) << j.result.stderrText;
            ASSERT_EQ(j.result.stderrText, "");
            const kvemu::Result& r = j.result.emu;
            ASSERT_GE(r.exchanges.size(), 2u);
            EXPECT_EQ(r.exchanges.front().lastCommand, "STATUS");
            EXPECT_EQ(r.exchanges.back().lastCommand, "STATUS");
            size_t binary = 0;
            for (const kvemu::Command& c : r.commands) binary += c.kind == kvemu::Kind::Binary;
            EXPECT_EQ(r.exchanges.size(), binary) << r.dialogue();
            refs_[j.seq] = r;
            refRuns_[j.seq] = j.result;
        }
    }
    // The points of each card.
    auto names = [&](const Sequence& s) {
        std::string v;
        for (const Point& p : PointsOf(s, refs_[&s])) v += p.name + "; ";
        return v;
    };
    EXPECT_EQ(names(kG470C),
              "first status poll; FEED; SETYMC; PANEL name=Yellow; PANEL name=Magenta; "
              "PANEL name=Cyan; SETK; PANEL name=Black; SETO; PANEL name=OverCort; OUT; "
              "status after the card; ");
    EXPECT_EQ(names(kG470RW), "first status poll; status after the card; ");
    EXPECT_EQ(names(kV580),
              "first status poll; FEED; CARDTYPE mode=0; PANEL name=Yellow; PANEL name=Magenta; "
              "PANEL name=Cyan; PANEL name=Black; TRANSFER; OUT; CARDTYPE mode=1; "
              "status after the card; ");
    EXPECT_EQ(names(kDA6900),
              "first status poll; FEED; SETYMC; PANEL name=Yellow; PANEL name=Magenta; "
              "PANEL name=Cyan; SETK; PANEL name=Black; SETO; PANEL name=OverCort; RWENTER; "
              "RWLEAVE; PANEL name=WrBitMap; PANEL name=ErBitMap; OUT; status after the card; ");
    for (const Sequence* s : {&kG470CDuplex, &kV580Duplex, &kDA6900Duplex})
        EXPECT_EQ(names(*s), "REVERSE; ") << s->name;
    EXPECT_EQ(names(kSequences[7]), "FEED; PANEL name=Black; OUT; status after the card; ");
    if (HasFailure()) return;

    std::vector<Job> jobs;

    // Faults that fail the read at once, at every point.
    struct Quick {
        const char* what;
        kvemu::FaultRule rule;
        bool broken;
    } quick[] = {
        {"back channel closed", {kvemu::Fault::CloseBack}, true},
        {"side channel closed", {kvemu::Fault::CloseSide}, true},
        {"drain answered with a time-out", {kvemu::Fault::SideStatus, -1, "", 0, 0, 3}, false},
    };
    size_t turn = 0;  // counts the points, for the faults in turn
    for (const Sequence& s : kSequences)
        for (const Point& p : PointsOf(s, refs_[&s])) {
            for (size_t k = 0; k < 3; ++k) {
                if (!kEveryQuickFault && k != turn % 3) continue;
                Job j = NewJob(s, std::string(quick[k].what) + " at " + p.name);
                j.opt.script.faults = {quick[k].rule};
                j.opt.script.faults[0].at = static_cast<int>(p.exchange);
                FailAt(j, p.exchange, quick[k].broken);
                jobs.push_back(j);
            }
            ++turn;
        }

    // At every exchange of a whole two-sided card (one side on the G470RW):
    // replies that come late, short replies, a drain answered with another
    // status than success, acknowledgements longer than the 8 bytes read,
    // error and warning words. The card is printed as without them.
    for (const Sequence* s : {&kG470CDuplex, &kG470RW, &kV580Duplex, &kDA6900Duplex}) {
        const size_t exchanges = refs_[s].exchanges.size();
        Job late = NewJob(*s, "every reply 300 ms late");
        late.opt.script.faults = {{kvemu::Fault::LateReply, -1, "", 300, 0, 5, 0}};
        late.minSeconds = 0.3 * static_cast<double>(exchanges);
        jobs.push_back(late);

        // Acknowledgements of one byte; the first status reply cut to 20
        // bytes reads as busy: one poll more.
        Job cut = NewJob(*s, "short replies");
        cut.opt.script.faults = {{kvemu::Fault::ShortReply, 0, "", 0, 20},
                                 {kvemu::Fault::None, -1, "STATUS", 0, 0, 5, 0},
                                 {kvemu::Fault::ShortReply, -1, "", 0, 1, 5, 0}};
        cut.commands += 1;
        jobs.push_back(cut);

        Job side = NewJob(*s, "every drain answered with status 5");
        side.opt.script.faults = {{kvemu::Fault::SideStatus, -1, "", 0, 0, 5, 0}};
        jobs.push_back(side);

        // The rest of each acknowledgement stays in the back channel; the
        // status request must not take it for its reply.
        Job longAck = NewJob(*s, "acknowledgements of 10 bytes");
        longAck.opt.script.ack = {0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        jobs.push_back(longAck);

        Job words = NewJob(*s, "error and warning words");
        words.opt.script.ready.error = words.opt.script.busy.error = 0x45000001;
        words.opt.script.ready.warning = words.opt.script.busy.warning = 0x57000002;
        jobs.push_back(words);
    }

    // Faults that last a whole time-out: a few, at chosen points.
    struct Slow {
        const Sequence* seq;
        const char* what;
        kvemu::Fault kind;
        const char* after;  // the point: the first exchange after such a command
        int nth;            // or a later one
        int delayMs;
    } slow[] = {
        {&kG470C, "no reply to the first status poll", kvemu::Fault::NoReply, "STATUS", 0, 0},
        {&kV580, "no reply to the black panel", kvemu::Fault::NoReply, "PANEL name=Black", 0, 0},
        {&kDA6900, "no reply to the rewritable enter", kvemu::Fault::NoReply, "RWENTER", 0, 0},
        {&kDA6900, "silent side channel at the feed", kvemu::Fault::SilentSide, "FEED", 0, 0},
        {&kG470RW, "silent side channel after the card", kvemu::Fault::SilentSide, "STATUS", 1, 0},
        {&kG470C, "out-card reply later than the time-out", kvemu::Fault::LateReply, "OUT", 0, 16000},
    };
    for (const Slow& w : slow) {
        const std::vector<kvemu::Exchange>& ex = refs_[w.seq].exchanges;
        size_t at = ex.size();
        for (size_t i = 0, n = 0; i < ex.size() && at == ex.size(); ++i)
            if (ex[i].lastCommand.rfind(w.after, 0) == 0 && n++ == static_cast<size_t>(w.nth))
                at = i;
        ASSERT_LT(at, ex.size()) << w.what;
        Job j = NewJob(*w.seq, w.what);
        j.opt.script.faults = {{w.kind, static_cast<int>(at), "", w.delayMs}};
        FailAt(j, at, false);
        j.afterFaultMin = kLinkTimeout - 0.5;
        j.afterFaultMax = kLinkTimeout + kAfterFault;
        j.waits = true;
        jobs.push_back(j);
    }

    // A printer busy for a long time: one poll a second until SIGTERM; then
    // the job ends at once, as a cancel.
    {
        Job first = NewJob(kG470C, "busy from the first status poll");
        first.opt.script.busyPolls = 1000;
        first.opt.sigtermAfterExchanges = 5;
        first.ends = Ends::Cancelled;
        first.commands = 0;
        first.minSeconds = 5.0;
        jobs.push_back(first);
    }
    for (const Sequence* s : {&kG470C, &kG470RW, &kV580, &kDA6900}) {
        Job after = NewJob(*s, "busy after the card");
        after.opt.script.busyFrom = 1;
        after.opt.script.busyPolls = 1000;
        after.opt.sigtermAfterExchanges = static_cast<int>(refs_[s].exchanges.size()) + 4;
        after.ends = Ends::Cancelled;
        after.minSeconds = 5.0;
        jobs.push_back(after);
    }

    RunAll(jobs);
    for (const Job& j : jobs) Check(j);
}
