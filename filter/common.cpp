/*
 * Small helpers shared by the filter: freeing a malloc'd buffer, decoding big-endian integers,
 * keeping descriptors 3 and 4 open, opening and reading only regular files, stamping a file's
 * identity and times, tuning malloc, and a one-second pause that first flushes pending output.
 */
#include "common.h"

#include "Command/CmdHandler.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

// The pointer is set to null, so a second call does nothing.
void freeMem(unsigned char** p)
{
    if (p == nullptr || *p == nullptr)
        return;
    free(*p);
    *p = nullptr;
}

// The first byte is the most significant: bytes 01 02 give 0x0102. Only the first four bytes are
// read, and a len of 0 or less gives 0.
unsigned int ByteToUint(const unsigned char* data, int len)
{
    if (data == nullptr)
        return 0;
    if (len > 4)
        len = 4;
    unsigned int value = 0;
    for (int i = 0; i < len; ++i)
        value = (value << 8) | data[i];
    return value;
}

// Only descriptors that are closed (EBADF) are filled, and they are pointed at /dev/null.
bool GuardChannelDescriptors()
{
    bool ok = true;
    for (int fd = 3; fd <= 4; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        int nullFd = open("/dev/null", O_RDWR);
        if (nullFd < 0) {
            ok = false;
            continue;
        }
        // open takes the lowest free descriptor, so when it lands on fd itself it is kept and not
        // closed.
        if (nullFd != fd) {
            if (dup2(nullFd, fd) < 0)
                ok = false;
            close(nullFd);
        }
    }
    return ok;
}

bool FileStamp::operator==(const FileStamp& o) const
{
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec &&
           ctime.tv_nsec == o.ctime.tv_nsec;
}

int OpenRegularFile(const char* path, int flags, mode_t mode)
{
    if (path == nullptr) return -1;
    // O_NONBLOCK keeps the open from waiting on a FIFO with no writer; it is cleared again once
    // the file is known to be regular.
    const int fd = open(path, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        close(fd);
        // A descriptor that is not a regular file, or a failed flag change, reports EINVAL.
        errno = EINVAL;
        return -1;
    }
    return fd;
}

bool ReadRegularFile(const char* path, std::vector<unsigned char>& bytes)
{
    const int fd = OpenRegularFile(path, O_RDONLY);
    if (fd < 0) return false;
    bytes.clear();
    unsigned char piece[65536];
    bool ok = true;
    for (;;) {
        const ssize_t n = read(fd, piece, sizeof piece);
        // Interrupted reads are retried. A read error stops the loop and returns false, keeping
        // the bytes read so far.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        bytes.insert(bytes.end(), piece, piece + n);
    }
    close(fd);
    return ok;
}

bool StampOf(const char* path, FileStamp& stamp)
{
    if (path == nullptr) return false;
    // Opened through OpenRegularFile, so a stamp exists only for a regular file. Any change in
    // device, inode, size, mtime or ctime makes two stamps unequal.
    const int fd = OpenRegularFile(path, O_RDONLY);
    if (fd < 0) return false;
    struct stat st;
    const bool ok = fstat(fd, &st) == 0;
    close(fd);
    if (!ok) return false;
    stamp.dev = st.st_dev;
    stamp.ino = st.st_ino;
    stamp.size = st.st_size;
    stamp.mtime = st.st_mtim;
    stamp.ctime = st.st_ctim;
    return true;
}

void KeepFreedMemory()
{
    // Blocks up to 256 MiB come from the heap rather than separate mappings, and up to 512 MiB of
    // free heap top stays with the process.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
}

bool PauseOneSecond()
{
    // What was sent leaves before the wait: the pause paces the printer.
    if (!flushData()) return false;
#ifndef KV_FUZZ_BUILD
    // Fuzz builds skip the wait.
    sleep(1);
#endif
    return true;
}
