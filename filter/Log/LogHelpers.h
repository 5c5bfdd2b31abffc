// Thread, mutex and semaphore wrappers of the logging facility.
#ifndef KV_LOG_LOGHELPERS_H
#define KV_LOG_LOGHELPERS_H

#include <pthread.h>
#include <semaphore.h>

class ThreadHelper {
public:
    ThreadHelper() = default;
    virtual ~ThreadHelper() = default;
    virtual void run() = 0;

    bool start();
    bool wait();

protected:
    pthread_t threadHandle{};
};

// Body of every thread started for a ThreadHelper.
void* threadProc(void* helper);

class LockHelper {
public:
    LockHelper() { pthread_mutex_init(&mutex, nullptr); }
    virtual ~LockHelper() { pthread_mutex_destroy(&mutex); }
    LockHelper(const LockHelper&) = delete;
    LockHelper& operator=(const LockHelper&) = delete;

    void lock() { pthread_mutex_lock(&mutex); }
    void unLock() { pthread_mutex_unlock(&mutex); }

private:
    pthread_mutex_t mutex;
};

class SemHelper {
public:
    SemHelper() = default;
    virtual ~SemHelper();
    SemHelper(const SemHelper&) = delete;
    SemHelper& operator=(const SemHelper&) = delete;

    bool create(int initialCount);
    // A time-out of 0 or less blocks; otherwise polls every 50 ms until the deadline.
    bool wait(int timeoutMs);
    bool post();

private:
    sem_t semaphore{};
    bool created = false;
};

#endif
