// rastertokvcrd: CUPS raster filter for the Korvan ID-card printers.
//   rastertokvcrd job-id user title copies options [file]
#include "RasterProc.h"
#include "common.h"

#include "Log/ILogManager.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>

// Raised by SIGTERM and by a failed page; never reset.
std::atomic<int> Canceled;
static_assert(std::atomic<int>::is_always_lock_free, "the cancel flag must be lock-free");

void CancelJob(int)
{
    Canceled.store(1);
}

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

    RasterProc* proc = RasterProc::CreateInstance(argc, argv, &Canceled);
    if (proc == nullptr) {
        KV_LOG(LOG_DEBUG, "Create RasterProc instance failed!!");
        fputs("ERROR: Out of memory\n", stderr);
        return 1;
    }

    proc->Process();
    // A job stopped by SIGTERM carries no failure and ends with status 0;
    // a job that printed what it could but lost a page still fails.
    std::string reason;
    if (proc->FailureReason() != nullptr) reason = proc->FailureReason();
    delete proc;

    if (!reason.empty()) {
        fprintf(stderr, "ERROR: %s\n", reason.c_str());
        return 1;
    }
    return 0;
}
