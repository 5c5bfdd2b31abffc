#include "common.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

void freeMem(unsigned char** p)
{
    if (p == nullptr || *p == nullptr)
        return;
    free(*p);
    *p = nullptr;
}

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

bool StampOf(const char* path, FileStamp& stamp)
{
    if (path == nullptr) return false;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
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
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
}

void PauseOneSecond()
{
    // What was sent leaves before the wait: the pause paces the printer.
    fflush(stdout);
#ifndef KV_FUZZ_BUILD
    sleep(1);
#endif
}
