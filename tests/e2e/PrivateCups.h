// A CUPS scheduler of the tests' own, and what the tests do with it.
//
// Everything lives in one temporary folder: cupsd.conf and cups-files.conf,
// the socket the scheduler listens on (its only listener), spool, cache,
// state, temporary files, logs, and a ServerBin folder of links to the
// machine's CUPS programs with the filter under test and the emulator's
// backend ("kvemu") copied in. The machine's own scheduler is never
// touched: clients reach this one through CUPS_SERVER=<folder>/cups.sock.
//
// A keeper process owns the scheduler. It starts cupsd, then waits for the
// end of a pipe from the test process; when the pipe ends, however the test
// process ends, the keeper stops cupsd by its process id and cleans up. So
// no cupsd outlives the tests, even when they fail or are killed (should the
// keeper itself be killed, cupsd gets SIGTERM as its parent dies).
#ifndef KV_TESTS_E2E_PRIVATECUPS_H
#define KV_TESTS_E2E_PRIVATECUPS_H

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace kve2e {

// A program's exit and what it wrote (standard output and error together).
struct Outcome {
    int status = -1;  // exit status; -1 when it did not exit by itself
    std::string output;
};
// Runs argv (argv[0] searched in PATH) with standard input from /dev/null;
// kills it after `timeout` seconds.
Outcome RunProgram(const std::vector<std::string>& argv, double timeout = 60);

std::string ReadFile(const std::string& path);
std::vector<std::string> Lines(const std::string& text);

// IPP job states (RFC 8011).
enum JobState {
    JOB_PENDING = 3,
    JOB_HELD = 4,
    JOB_PROCESSING = 5,
    JOB_STOPPED = 6,
    JOB_CANCELED = 7,
    JOB_ABORTED = 8,
    JOB_COMPLETED = 9,
};

struct Job {
    int id = 0;
    int state = 0;                 // JobState, 0 when unknown
    std::string reasons;           // job-state-reasons, comma-separated
    std::string printerMessage;    // job-printer-state-message
};

class PrivateCups {
public:
    // A folder lent to the scheduler's user, as it was before.
    struct LentFolder {
        std::string path;  // empty: nothing lent
        bool existed = false;
        uid_t uid = 0;
        gid_t gid = 0;
        mode_t mode = 0;
    };
    PrivateCups() = default;
    ~PrivateCups();
    PrivateCups(const PrivateCups&) = delete;
    PrivateCups& operator=(const PrivateCups&) = delete;

    // Makes the folder, the ServerBin farm with `filter` and `backend` copied
    // in, and starts the scheduler. `logFolder`, when not empty, is lent to
    // the scheduler's user, for the filter it runs as that user to log into,
    // and the keeper gives it back however the test process ends: a folder
    // that was there gets its owner and mode again (and so do the files the
    // scheduler's user made in it), one that was not is removed.
    bool Start(const std::string& filter, const std::string& backend,
               const std::string& logFolder, std::string* err);
    // Stops the scheduler and removes the folder, or keeps it (for a look at
    // the logs after a failure).
    void Stop(bool keepFolder);
    bool Running() const { return m_control >= 0; }

    const std::string& Folder() const { return m_root; }
    std::string Socket() const { return m_root + "/cups.sock"; }
    std::string ErrorLog() const { return m_root + "/log/error_log"; }
    // Where the kvemu backend of queue q writes: one folder per job.
    std::string JobFolder(const std::string& queue, int job) const;
    uid_t SchedulerUid() const { return m_lpUid; }
    pid_t SchedulerPid() const { return m_cupsdPid; }
    gid_t SchedulerGid() const { return m_lpGid; }

    // lpadmin -p queue -E -v kvemu:<out>/<queue>?<emulatorOptions> -m ppd
    bool AddQueue(const std::string& queue, const std::string& ppdName,
                  const std::string& emulatorOptions, std::string* err);
    // lp -d queue [-o option]... file; the job id, 0 on failure.
    int Submit(const std::string& queue, const std::string& file,
               const std::vector<std::string>& options, std::string* err);
    // The job's state now, through the scheduler's IPP interface.
    Job GetJob(int id) const;
    // Polls until the job is completed, canceled, aborted or stopped, or the
    // time is up (the state is then the last one seen).
    Job WaitJob(int id, double timeout) const;

private:
    // The folder's contents: owners and modes, ServerBin, configuration.
    bool Prepare(const std::string& filter, const std::string& backend, std::string* err);
    bool StartKeeper(std::string* err);

    std::string m_root;
    int m_control = -1;  // write end of the keeper's control pipe
    int m_report = -1;   // read end of the keeper's report pipe
    pid_t m_cupsdPid = -1;
    LentFolder m_logFolder;
    uid_t m_lpUid = 0;
    gid_t m_lpGid = 0;
};

}  // namespace kve2e

#endif
