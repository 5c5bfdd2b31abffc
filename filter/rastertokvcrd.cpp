// rastertokvcrd: CUPS raster filter for the Korvan ID-card printers.
//   rastertokvcrd job-id user title copies options [file]
#include "RasterProc.h"
#include "common.h"

#include "Log/ILogManager.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <new>
#include <thread>

// Raised by SIGTERM and by a failed page; never reset.
std::atomic<int> Canceled;
static_assert(std::atomic<int>::is_always_lock_free, "the cancel flag must be lock-free");

void CancelJob(int)
{
    Canceled.store(1);
}

namespace {

// The scheduler takes a filter's end before its last lines when both wait
// for it, and then shows "Filter failed" instead of the reason: a failing
// filter stays until its standard error has been read, one second at most.
void WaitUntilErrorsAreRead()
{
    struct stat st;
    if (fstat(2, &st) != 0 || !S_ISFIFO(st.st_mode)) return;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (;;) {
        int unread = 0;
        if (ioctl(2, FIONREAD, &unread) != 0 || unread <= 0) return;
        if (std::chrono::steady_clock::now() >= end) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // Before anything opens a file: descriptors 3 and 4 must be the back and
    // side channels or /dev/null, never a file of ours.
    GuardChannelDescriptors();
    KeepFreedMemory();
    // The printer data leaves in writes of a pipe's size rather than of
    // the 4096-byte pieces the panels are handed over in.
    static char printerData[64 << 10];
    setvbuf(stdout, printerData, _IOFBF, sizeof printerData);
    signal(SIGTERM, CancelJob);
    signal(SIGPIPE, SIG_IGN);
    Canceled.store(0);

    // No exceptions on the printing path, but memory can run out in any
    // allocation: the job then ends as any other failed job.
    RasterProc* proc = nullptr;
    bool failed = false;
    try {
        proc = RasterProc::CreateInstance(argc, argv, &Canceled);
        if (proc == nullptr) {
            KV_LOG(LOG_DEBUG, "Create RasterProc instance failed!!");
            fputs("ERROR: Out of memory.\n", stderr);
            failed = true;
        } else {
            proc->Process();
        }
    } catch (const std::bad_alloc&) {
        if (proc != nullptr) {
            proc->FailOutOfMemory();
        } else {
            fputs("ERROR: Out of memory.\n", stderr);
            failed = true;
        }
    }
    // A job stopped by SIGTERM carries no failure and ends with status 0;
    // a job that printed what it could but lost a page still fails. The
    // reason went to standard error when the failure happened.
    if (proc != nullptr) {
        failed = proc->FailureReason() != nullptr;
        delete proc;
    }

    if (failed) {
        WaitUntilErrorsAreRead();
        return 1;
    }
    return 0;
}
