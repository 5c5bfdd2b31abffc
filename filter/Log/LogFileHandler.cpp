#include "Log/LogFileHandler.h"

#include "common.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// open(2) flags for an fopen mode; the write modes refuse a symbolic link.
bool FlagsForMode(const char* mode, int& flags)
{
    bool plus = strchr(mode, '+') != nullptr;
    switch (mode[0]) {
    case 'r':
        flags = plus ? O_RDWR : O_RDONLY;
        return true;
    case 'w':
        flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC | O_NOFOLLOW;
        return true;
    case 'a':
        flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND | O_NOFOLLOW;
        return true;
    default:
        return false;
    }
}

}  // namespace

long LogFileHandler::open(const char* path, const char* mode)
{
    if (m_file) {
        fclose(m_file);
        m_file = nullptr;
    }
    int flags = 0;
    if (!path || !mode || !FlagsForMode(mode, flags)) return -1;
    // Only a regular file: a device or a fifo planted under the name is
    // refused before it could block.
    int fd = OpenRegularFile(path, flags, 0666);
    if (fd < 0) return -1;
    m_file = fdopen(fd, mode);
    if (!m_file) {
        ::close(fd);
        return -1;
    }
    long here = ftell(m_file);
    if (fseek(m_file, 0, SEEK_END) != 0) return -1;
    long len = ftell(m_file);
    fseek(m_file, here < 0 ? 0 : here, SEEK_SET);
    return len;
}

void LogFileHandler::write(const char* data, size_t len)
{
    if (!m_file || len == 0) return;
    if (fwrite(data, 1, len, m_file) < len) close();
}

void LogFileHandler::flush()
{
    if (m_file) fflush(m_file);
}

void LogFileHandler::close()
{
    if (!m_file) return;
    fflush(m_file);
#ifndef KV_FUZZ_BUILD
    // A build made for fuzzing writes thousands of lines a second and
    // leaves the disk alone; the shipped filter syncs every line.
    int fd = fileno(m_file);
    fsync(fd);
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    fsync(fd);
#endif
    fclose(m_file);
    m_file = nullptr;
}

bool LogFileHandler::removeFile(const char* path)
{
    return path && remove(path) == 0;
}

std::string LogFileHandler::readContent()
{
    std::string text;
    if (!m_file) return text;
    char piece[8192];
    for (;;) {
        size_t n = fread(piece, 1, sizeof(piece), m_file);
        text.append(piece, n);
        if (n < sizeof(piece)) break;
    }
    return text;
}

bool LogFolderIsOwnDirectory(const std::string& folder)
{
    std::string dir = folder;
    for (char& c : dir)
        if (c == '\\') c = '/';
    // A trailing slash would make the kernel resolve a link at the last step.
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (dir.empty()) dir = ".";
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
    ::close(fd);
    return ok;
}

void EmptyLogFile(const std::string& folder, const std::string& name)
{
    if (!LogFolderIsOwnDirectory(folder)) return;
    std::string path = folder;
    if (!path.empty() && path.back() != '/') path += '/';
    path += name;
    LogFileHandler file;
    if (file.open(path.c_str(), "wb") >= 0) file.close();
}
