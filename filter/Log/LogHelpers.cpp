/*
 * Wraps pthreads and POSIX semaphores for the logger. ThreadHelper runs a subclass's run() on a
 * new thread through threadProc, and wait joins that thread. SemHelper is a semaphore that can be
 * created again and waited on with or without a time-out.
 */
#include "Log/LogHelpers.h"

#include <cerrno>
#include <sys/time.h>
#include <unistd.h>

void* threadProc(void* helper)
{
    static_cast<ThreadHelper*>(helper)->run();
    return nullptr;
}

bool ThreadHelper::start()
{
    // Passing this means the object must outlive the thread.
    return pthread_create(&threadHandle, nullptr, threadProc, this) == 0;
}

bool ThreadHelper::wait()
{
    return pthread_join(threadHandle, nullptr) == 0;
}

SemHelper::~SemHelper()
{
    if (created) {
        created = false;
        sem_destroy(&semaphore);
    }
}

bool SemHelper::create(int initialCount)
{
    // A negative count starts the semaphore at 0.
    if (initialCount < 0) initialCount = 0;
    // A semaphore left from an earlier start is not initialised twice.
    if (created) {
        created = false;
        sem_destroy(&semaphore);
    }
    if (sem_init(&semaphore, 0, static_cast<unsigned>(initialCount)) != 0) return false;
    created = true;
    return true;
}

namespace {
long long NowMs()
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return static_cast<long long>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}
}  // namespace

bool SemHelper::wait(int timeoutMs)
{
    if (timeoutMs <= 0) return sem_wait(&semaphore) == 0;
    long long deadline = NowMs() + timeoutMs;
    for (;;) {
        // It sleeps before each try, so even a posted semaphore costs 50 ms; a 3000 ms time-out
        // allows about 60 tries.
        usleep(50 * 1000);
        if (sem_trywait(&semaphore) == 0) return true;
        // Any failure other than EAGAIN ends the wait at once.
        if (errno != EAGAIN || NowMs() > deadline) return false;
    }
}

bool SemHelper::post()
{
    return sem_post(&semaphore) == 0;
}
