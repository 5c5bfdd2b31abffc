// Test helpers: put a descriptor of the test's choosing under standard
// output (and descriptors 3 and 4) for the length of a scope, and keep the
// test's own descriptors clear of those numbers.
#ifndef KV_TESTS_COMMAND_STDOUT_CAPTURE_H
#define KV_TESTS_COMMAND_STDOUT_CAPTURE_H

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

// Moves descriptor target aside and puts fd (or nothing, for -1) in its place;
// the destructor puts the original back.
class FdSwap {
public:
    FdSwap(int target, int fd) : m_target(target), m_saved(fcntl(target, F_DUPFD_CLOEXEC, 100))
    {
        if (target == 1)
            fflush(stdout);
        if (fd >= 0)
            dup2(fd, target);
        else
            close(target);
    }
    ~FdSwap()
    {
        if (m_target == 1) {
            fflush(stdout);
            clearerr(stdout);
        }
        if (m_saved >= 0) {
            dup2(m_saved, m_target);
            close(m_saved);
        } else {
            close(m_target);
        }
    }
    FdSwap(const FdSwap&) = delete;
    FdSwap& operator=(const FdSwap&) = delete;

private:
    int m_target;
    int m_saved;
};

// Moves a descriptor of the test to 10 or above: in a process started with
// 3 and 4 closed, the test's own pipes would otherwise take the channels' numbers.
inline int Above(int fd)
{
    int high = fcntl(fd, F_DUPFD_CLOEXEC, 10);
    close(fd);
    return high;
}

// Both ends of a new pipe or socket pair moved up; true when both moved.
inline bool HighPair(int (&fds)[2])
{
    fds[0] = Above(fds[0]);
    fds[1] = Above(fds[1]);
    return fds[0] >= 0 && fds[1] >= 0;
}

// Standard output onto fd with a buffering mode of the test's choosing. The
// scope writes through a stream of its own (the GNU C library lets stdout
// name any stream), opened on a copy of descriptor 1 and given its buffering
// before any use: a stream already written to keeps parts of its old buffer
// state through a later setvbuf.
class StdoutTo {
public:
    StdoutTo(int fd, int mode) : m_swap(1, fd), m_saved(stdout)
    {
        int copy = fcntl(1, F_DUPFD_CLOEXEC, 10);
        m_file = copy >= 0 ? fdopen(copy, "w") : nullptr;
        if (m_file == nullptr) {
            if (copy >= 0)
                close(copy);
            return;
        }
        setvbuf(m_file, nullptr, mode, BUFSIZ);
        stdout = m_file;
    }
    ~StdoutTo()
    {
        if (m_file == nullptr)
            return;
        fflush(m_file);
        stdout = m_saved;
        fclose(m_file);
    }
    StdoutTo(const StdoutTo&) = delete;
    StdoutTo& operator=(const StdoutTo&) = delete;

private:
    FdSwap m_swap;
    FILE* m_saved;
    FILE* m_file = nullptr;
};

#endif
