// The whole filter as CUPS runs it, on real raster of one and of ten card
// sides (and ten-card duplex jobs), the bidirectional option off. Each run
// is a child process; its resource use gives:
//   cpu_ms_side   (user + system time) / sides, the computation per side
//   user_ms_side, sys_ms_side   the two parts of it
//   maxrss_MB     peak resident memory of the process
//   pause_s       the one-second pauses after each page: pages x the time
//                 this machine takes for sleep(1), timed once at start
//   wait_ms       wall - CPU - pauses: waits for the log's disk syncs and
//                 the log thread's 50-ms start and stop polls
// The time column is the wall time of a run. LogLine times one log call of
// the real logging facility (into a folder of its own): CPU and wall.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "Log/ILogManager.h"
#include "bench_common.h"

using namespace kvbench;

namespace {

// The filter's log is one file for the whole machine: the lock that the
// whole-filter tests hold keeps their runs and these apart.
class LogLock {
public:
    LogLock() : fd_(open("/tmp/kvcd_log.test-lock", O_RDONLY | O_CREAT | O_CLOEXEC, 0644))
    {
        if (fd_ >= 0 && flock(fd_, LOCK_EX) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~LogLock()
    {
        if (fd_ >= 0) close(fd_);
    }
    LogLock(const LogLock&) = delete;
    LogLock& operator=(const LogLock&) = delete;

private:
    int fd_;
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

struct Run {
    bool ok = false;
    double user = 0, sys = 0, wall = 0;
    long maxrssKB = 0;
};

Run RunFilter(const Model& m, const std::string& options, const std::string& raster)
{
    Run run;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR | O_CLOEXEC);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        setenv("PPD", PpdPath(m).c_str(), 1);
        execl(KV_FILTER, KV_FILTER, "1", "bench", "card", "1", options.c_str(), raster.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    if (pid < 0) return run;
    int status = 0;
    struct rusage ru;
    if (wait4(pid, &status, 0, &ru) != pid) return run;
    run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.user = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6;
    run.sys = ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
    run.maxrssKB = ru.ru_maxrss;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

void BM_Filter(benchmark::State& state, Model m, std::string options, int sides, bool duplex)
{
    const std::string raster = Scratch::Get().Job(m, sides);
    if (raster.empty()) return state.SkipWithError("no raster: cupsfilter failed");
    if (duplex) options += " DualSidePrinting=1";
    const double pause = SleepSeconds();
    Run total;
    int runs = 0;
    for (auto _ : state) {
        LogLock lock;
        const Run r = RunFilter(m, options, raster);
        if (!r.ok) return state.SkipWithError("the filter failed");
        state.SetIterationTime(r.wall);
        total.user += r.user;
        total.sys += r.sys;
        total.wall += r.wall;
        total.maxrssKB = std::max(total.maxrssKB, r.maxrssKB);
        ++runs;
    }
    if (runs == 0) return;
    const double n = runs;
    const double cpu = (total.user + total.sys) / n;
    state.counters["cpu_ms_side"] = cpu * 1000 / sides;
    state.counters["user_ms_side"] = total.user / n * 1000 / sides;
    state.counters["sys_ms_side"] = total.sys / n * 1000 / sides;
    state.counters["maxrss_MB"] = total.maxrssKB / 1024.0;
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
    for (const Config& c : configs)
        for (int sides : {1, 10}) {
            const std::string name = "Filter/" + std::string(c.model.name) + "/" + c.what + "/" +
                                     std::to_string(sides) + "side";
            benchmark::RegisterBenchmark(name.c_str(), BM_Filter, c.model, c.options, sides, false)
                ->UseManualTime()
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
        }
    for (int m : {0, 1})
        for (int cards : {1, 10}) {
            const std::string name = "Filter/" + std::string(kModels[m].name) + "/YMCKO/cms/" +
                                     std::to_string(cards) + "card-duplex";
            benchmark::RegisterBenchmark(name.c_str(), BM_Filter, kModels[m], std::string(),
                                         2 * cards, true)
                ->UseManualTime()
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
        }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
