#include "common.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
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

void PauseOneSecond()
{
#ifndef KV_FUZZ_BUILD
    sleep(1);
#endif
}
