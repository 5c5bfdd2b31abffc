// The whole filter as CUPS runs it, on real raster of one and of ten card
// sides (and ten-card duplex jobs), the bidirectional option off. Each run
// is a child process; its resource use gives:
//   cpu_ms_side   (user + system time) / sides, the computation per side
//   user_ms_side, sys_ms_side   the two parts of it
//   maxrss_MB     peak resident memory of the process
//   faults_side   page faults per side (each costs this kind of machine
//                 15 to 20 us of system time)
//   pause_s       the one-second pauses after each page: pages x the time
//                 this machine takes for sleep(1), timed once at start
//   wait_ms       wall - CPU - pauses: waits for the log's disk syncs and
//                 the log thread's 50-ms start and stop polls
// KV_BENCH_FILTER names another build of the filter to run, for a figure
// before and after a change. The time column is the wall time of a run. The runs named ".../tmpfslog"
// give the filter a log folder on a tmpfs of its own (a private mount
// namespace; needs root), where the disk syncs of the log cost nothing:
// their CPU against the plain runs is what the syncs cost. LogLine times
// one log call of the real logging facility (into a folder of its own on
// the disk): CPU and wall.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Log/ILogManager.h"
#include "bench_common.h"
#include "log_lock.h"

using namespace kvbench;

namespace {

// The filter's log is one file for the whole machine: the lock that the
// whole-filter tests hold keeps their runs and these apart.
struct LogLock : kvtest::LogLock {
    LogLock() : kvtest::LogLock(Forever) {}
};

double SleepSeconds()
{
    static const double measured = [] {
        const auto start = std::chrono::steady_clock::now();
        sleep(1);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }();
    return measured;
}

const char* const kLogFolder = "/tmp/kvcd_log";
const int kNoNamespace = 126;

struct Run {
    bool ok = false;
    bool noNamespace = false;
    double user = 0, sys = 0, wall = 0;
    long maxrssKB = 0;
    long faults = 0;
};

// One run of the filter. A keeper process (in a mount namespace of its own
// for a private log) starts the filter and reports the filter's own
// resource use and wall time through a pipe, so that neither the keeper's
// set-up nor the benchmark's own pages count.
const char* FilterPath()
{
    const char* other = getenv("KV_BENCH_FILTER");
    return other != nullptr && *other != '\0' ? other : KV_FILTER;
}

Run RunFilter(const Model& m, const std::string& options, const std::string& raster,
              bool privateLog)
{
    struct Report {
        int status;
        double wall;
        struct rusage ru;
    };
    Run run;
    if (privateLog) mkdir(kLogFolder, 0755);
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return run;
    const pid_t keeper = fork();
    if (keeper == 0) {
        if (privateLog && (unshare(CLONE_NEWNS) != 0 ||
                           mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                           mount("kvbench", kLogFolder, "tmpfs", 0, "size=16m,mode=0755") != 0))
            _exit(kNoNamespace);
        Report report{};
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_RDWR | O_CLOEXEC);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            setenv("PPD", PpdPath(m).c_str(), 1);
            execl(FilterPath(), FilterPath(), "1", "bench", "card", "1", options.c_str(),
                  raster.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        if (pid < 0 || wait4(pid, &report.status, 0, &report.ru) != pid) _exit(1);
        report.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        _exit(write(pipeFds[1], &report, sizeof report) == sizeof report ? 0 : 1);
    }
    close(pipeFds[1]);
    Report report{};
    const bool reported = keeper > 0 && read(pipeFds[0], &report, sizeof report) == sizeof report;
    close(pipeFds[0]);
    int keeperStatus = 0;
    if (keeper > 0) waitpid(keeper, &keeperStatus, 0);
    run.noNamespace = WIFEXITED(keeperStatus) && WEXITSTATUS(keeperStatus) == kNoNamespace;
    if (!reported) return run;
    run.wall = report.wall;
    run.user = report.ru.ru_utime.tv_sec + report.ru.ru_utime.tv_usec / 1e6;
    run.sys = report.ru.ru_stime.tv_sec + report.ru.ru_stime.tv_usec / 1e6;
    run.maxrssKB = report.ru.ru_maxrss;
    run.faults = report.ru.ru_minflt + report.ru.ru_majflt;
    run.ok = WIFEXITED(report.status) && WEXITSTATUS(report.status) == 0;
    return run;
}

void BM_Filter(benchmark::State& state, Model m, std::string options, int sides, bool duplex,
               bool privateLog)
{
    const std::string raster = Scratch::Get().Job(m, sides);
    if (raster.empty()) return state.SkipWithError("no raster: cupsfilter failed");
    if (duplex) options += " DualSidePrinting=1";
    const double pause = SleepSeconds();
    Run total;
    int runs = 0;
    for (auto _ : state) {
        std::unique_ptr<LogLock> lock(privateLog ? nullptr : new LogLock);
        if (lock && !lock->Held()) return state.SkipWithError(lock->Why().c_str());
        const Run r = RunFilter(m, options, raster, privateLog);
        if (r.noNamespace) return state.SkipWithError("no private mount namespace (needs root)");
        if (!r.ok) return state.SkipWithError("the filter failed");
        state.SetIterationTime(r.wall);
        total.user += r.user;
        total.sys += r.sys;
        total.wall += r.wall;
        total.maxrssKB = std::max(total.maxrssKB, r.maxrssKB);
        total.faults += r.faults;
        ++runs;
    }
    if (runs == 0) return;
    const double n = runs;
    const double cpu = (total.user + total.sys) / n;
    state.counters["cpu_ms_side"] = cpu * 1000 / sides;
    state.counters["user_ms_side"] = total.user / n * 1000 / sides;
    state.counters["sys_ms_side"] = total.sys / n * 1000 / sides;
    state.counters["maxrss_MB"] = total.maxrssKB / 1024.0;
    state.counters["faults_side"] = total.faults / n / sides;
    state.counters["pause_s"] = sides * pause;
    state.counters["wait_ms"] = (total.wall / n - cpu - sides * pause) * 1000;
}

void BM_LogLine(benchmark::State& state)
{
    static const bool started = [] {
        ILogManager* log = ILogManager::getInstance();
        log->setLoggerPath(0, (Scratch::Get().Dir() + "/log/").c_str());
        log->setLoggerName(0, "cp");
        return log->start();
    }();
    if (!started) return state.SkipWithError("the log did not start");
    int n = 0;
    for (auto _ : state) KV_LOG(LOG_DEBUG, "Method ExtractK in, pxImage: %p", static_cast<void*>(&n));
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("LogLine", BM_LogLine)->Unit(benchmark::kMicrosecond);

    struct Config {
        const Model& model;
        const char* what;
        const char* options;
    };
    const Config configs[] = {
        {kModels[0], "YMCKO/cms", ""},
        {kModels[0], "YMCKO/nocms", "CMS=0"},
        {kModels[1], "YMCKO/cms", ""},
        {kModels[2], "RW", ""},
        {kModels[3], "YMCKO/cms", ""},
    };
    auto add = [](const std::string& name, const Model& m, const std::string& options,
                  int sides, bool duplex) {
        for (bool privateLog : {false, true})
            benchmark::RegisterBenchmark((name + (privateLog ? "/tmpfslog" : "")).c_str(),
                                         BM_Filter, m, options, sides, duplex, privateLog)
                ->UseManualTime()
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
    };
    for (const Config& c : configs)
        for (int sides : {1, 10})
            add("Filter/" + std::string(c.model.name) + "/" + c.what + "/" +
                    std::to_string(sides) + "side",
                c.model, c.options, sides, false);
    for (int m : {0, 1})
        for (int cards : {1, 10})
            add("Filter/" + std::string(kModels[m].name) + "/YMCKO/cms/" +
                    std::to_string(cards) + "card-duplex",
                kModels[m], "", 2 * cards, true);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
