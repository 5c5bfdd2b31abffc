// Test helpers: put a descriptor of the test's choosing under standard
// output (and descriptors 3 and 4) for the length of a scope.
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

// Standard output onto fd with a buffering mode of the test's choosing;
// back to full buffering afterwards.
class StdoutTo {
public:
    StdoutTo(int fd, int mode) : m_swap(1, fd) { setvbuf(stdout, nullptr, mode, BUFSIZ); }
    ~StdoutTo() { fflush(stdout); setvbuf(stdout, nullptr, _IOFBF, BUFSIZ); }

private:
    FdSwap m_swap;
};

#endif
