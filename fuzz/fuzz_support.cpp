/*
 * Provides the shared helpers of the fuzz targets. Fail flushes standard output, reports the
 * failed check on standard error and aborts. Choices hands out one input byte for each pick.
 * Scratch is a process-wide singleton, built on first use, that makes a private temporary folder,
 * copies the generated data tree into it, points JobInfo's configuration root at it, writes a
 * G470RW PPD that offers two sides, and removes the folder at exit. OutputCapture swaps standard
 * output or standard error for a reusable memory file and maps what was written once Finish() puts
 * the stream back, and CheckPrinterData decodes those bytes and judges each command.
 */
#include "fuzz_support.h"

#include "Job/JobInfo.h"
#include "Log/ILogManager.h"
#include "Log/LogFileHandler.h"
#include "kvemu.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace kvfuzz {

void Fail(const char* file, int line, const char* cond, const char* format, ...)
{
    // Printer data still in stdio's buffer is pushed out first, because abort() does not flush
    // stdio buffers and the bytes written before the failure would otherwise be lost.
    fflush(stdout);
    fprintf(stderr, "%s:%d: check failed: %s: ", file, line, cond);
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    fputc('\n', stderr);
    // abort() rather than exit() so that libFuzzer treats the run as a crash and saves the input.
    abort();
}

unsigned Choices::Pick(unsigned n)
{
    // Once the bytes run out, every pick reads 0 and m_used stays at m_size, so Rest() is empty.
    // Example: a byte of 11 with n = 4 gives 11 % 4 = 3.
    unsigned v = m_used < m_size ? m_data[m_used] : 0;
    if (m_used < m_size) ++m_used;
    // n == 0 still uses up a byte but returns 0 instead of dividing by zero.
    return n == 0 ? 0 : v % n;
}

// ---------------------------------------------------------------------------

namespace {

// Kept in plain storage: the exit handler runs after static strings are gone.
char g_scratchRoot[64];

// Uses the error_code overload so that a failing removal during exit cannot throw.
void RemoveScratch()
{
    std::error_code ec;
    std::filesystem::remove_all(g_scratchRoot, ec);
}

}  // namespace

Scratch::Scratch()
{
    // mkdtemp fills in the XXXXXX in place, which is why the template lives in the writable global
    // buffer.
    snprintf(g_scratchRoot, sizeof g_scratchRoot, "/tmp/kvfuzz-XXXXXX");
    if (mkdtemp(g_scratchRoot) == nullptr) Fail(__FILE__, __LINE__, "mkdtemp", "no scratch folder");
    m_root = g_scratchRoot;
    // The handler is registered only after the folder exists, so exit never removes a path that
    // was not created here.
    atexit(RemoveScratch);

    std::error_code ec;
    // A failed copy sets ec instead of throwing. The test of DataFolder(470), the card470_driver
    // folder, also catches a copy that succeeded but had no data under it.
    std::filesystem::copy(std::string(KV_DATA_ROOT) + "/opt", m_root + "/opt",
                          std::filesystem::copy_options::recursive, ec);
    if (ec || !std::filesystem::is_directory(DataFolder(470)))
        Fail(__FILE__, __LINE__, "copy", "no data files under %s: build the kvdata target",
             KV_DATA_ROOT);
    // StartInputLog points the logger at "<root>/log/", so this folder has to exist before the
    // first input.
    std::filesystem::create_directories(m_root + "/log", ec);
    JobInfo::SetConfigRoot(m_root);

    // A missing file leaves the text empty, and the find below then fails with a clear message.
    std::ifstream in(std::string(KV_PPD_DIR) + "/korvan-g470rw.ppd", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string ppd = text.str();
    const std::string oneSide = "*DualSidePrinting 0/One side: \"0\"\n";
    const size_t at = ppd.find(oneSide);
    if (at == std::string::npos) Fail(__FILE__, __LINE__, "find", "G470RW PPD without sides");
    // The two-sided choice goes right after the one-sided line, inside the same option group. The
    // result goes to the scratch path that PpdPath(471) returns.
    ppd.insert(at + oneSide.size(), "*DualSidePrinting 1/Both sides: \"1\"\n");
    std::ofstream(PpdPath(471), std::ios::binary) << ppd;
}

Scratch& Scratch::Get()
{
    // The object is never deleted, so no destructor runs during exit. The folder is removed by
    // RemoveScratch instead.
    static Scratch* scratch = new Scratch();  // lives until exit, like its folder
    return *scratch;
}

std::string Scratch::DataFolder(int model) const
{
    // Every code that is not 471, 580 or 6900, 470 included, gets the card470_driver folder.
    const char* folder = model == 471    ? "g470rw_driver"
                         : model == 580  ? "card580_driver"
                         : model == 6900 ? "card6900_driver"
                                         : "card470_driver";
    return m_root + "/opt/korvan/" + folder + "/bin/";
}

std::string Scratch::PpdPath(int model) const
{
    // Only 471 reads from the scratch copy written in the constructor. The other models use the
    // shipped files unchanged.
    if (model == 471) return m_root + "/korvan-g470rw-duplex.ppd";
    const char* name = model == 580    ? "korvan-v580.ppd"
                       : model == 6900 ? "korvan-da6900.ppd"
                                       : "korvan-g470c.ppd";
    return std::string(KV_PPD_DIR) + "/" + name;
}

bool Scratch::WriteFile(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    // A zero size skips fwrite, so a null pointer with size 0 is allowed. fclose is checked too,
    // because buffered write errors can show up only when the file is closed.
    bool ok = size == 0 || fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}

void StartInputLog()
{
#ifdef KV_FUZZ_BUILD
    static const std::string folder = Scratch::Get().Root() + "/log/";
    static bool started = false;
    // The facility starts once per process. Every later input only empties cp.log in the same
    // folder.
    if (!started) {
        ILogManager* log = ILogManager::getInstance();
        log->setLoggerPath(0, folder.c_str());
        log->setLoggerName(0, "cp");
        log->start();
        started = true;
    }
    EmptyLogFile(folder, "cp.log");
#endif
}

// ---------------------------------------------------------------------------

namespace {

// One memory file for each of standard output and standard error.
int OutputFile(int stream)
{
    // Both memory files are created on the first call and reused by every later capture.
    // MFD_CLOEXEC keeps them from leaking into child processes.
    static int out = memfd_create("kvfuzz-stdout", MFD_CLOEXEC);
    static int err = memfd_create("kvfuzz-stderr", MFD_CLOEXEC);
    // Stream 2 selects the standard error file. Any other value selects the standard output file.
    const int fd = stream == 2 ? err : out;
    if (fd < 0) Fail(__FILE__, __LINE__, "memfd_create", "no memory file");
    return fd;
}

FILE* StreamOf(int fd) { return fd == 2 ? stderr : stdout; }

}  // namespace

OutputCapture::OutputCapture(int fd) : m_fd(fd)
{
    const int file = OutputFile(m_fd);
    // Output still buffered from before the capture is flushed to the real stream, so it does not
    // land in the memory file.
    fflush(StreamOf(m_fd));
    // The rewind is needed as well as the truncation. The file offset is shared with the
    // redirected descriptor and still sits at the end of the previous input's output, so without
    // it new writes would start past a hole of zeros.
    if (ftruncate(file, 0) != 0 || lseek(file, 0, SEEK_SET) != 0)
        Fail(__FILE__, __LINE__, "ftruncate", "memory file");
    // The saved duplicate is placed at descriptor 10 or above, away from the standard numbers, and
    // Finish() uses it to restore the stream.
    m_saved = fcntl(m_fd, F_DUPFD_CLOEXEC, 10);
    if (m_saved < 0 || dup2(file, m_fd) != m_fd) Fail(__FILE__, __LINE__, "dup2", "standard stream");
}

OutputCapture::~OutputCapture()
{
    // Finish() is idempotent, so calling it here restores the stream even if the caller never did.
    // The mapping exists only when something was written.
    Finish();
    if (m_data != nullptr) munmap(m_data, m_size);
}

void OutputCapture::Finish()
{
    if (m_finished) return;
    fflush(StreamOf(m_fd));
    // clearerr drops error or end flags that stdio set while it wrote to the memory file, so they
    // do not stick to the restored stream.
    clearerr(StreamOf(m_fd));
    dup2(m_saved, m_fd);
    close(m_saved);
    m_finished = true;

    const int fd = OutputFile(m_fd);
    struct stat st;
    if (fstat(fd, &st) != 0) Fail(__FILE__, __LINE__, "fstat", "memory file");
    m_size = static_cast<size_t>(st.st_size);
    // Empty output leaves m_data null and m_size 0, because mmap refuses a zero length.
    if (m_size == 0) return;
    void* map = mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) Fail(__FILE__, __LINE__, "mmap", "memory file");
    m_data = static_cast<uint8_t*>(map);
}

// ---------------------------------------------------------------------------

void CheckPrinterData(const uint8_t* data, size_t size, int model)
{
    kvemu::Decoder decoder(model);
    // finish() after the whole feed lets the decoder report a command that the data cut off at its
    // end.
    decoder.feed(data, size);
    decoder.finish();
    for (const kvemu::Command& c : decoder.commands()) {
        // The command text is cut to 200 characters to keep the failure message short.
        const std::string line = c.line().substr(0, 200);
        KV_FUZZ_CHECK(c.kind != kvemu::Kind::Unknown && c.kind != kvemu::Kind::Truncated,
                      "not a printer command at byte %zu: %s", c.offset, line.c_str());
        // Each of these field names is one the decoder sets when a command's layout is broken.
        for (const char* broken : {"len", "nonzero", "mark", "digits", "param"})
            KV_FUZZ_CHECK(!c.has(broken), "broken command at byte %zu: %s", c.offset,
                          line.c_str());
        // These two commands decode cleanly but are still refused.
        KV_FUZZ_CHECK(c.name != "TEXT" && c.name != "RWMODE",
                      "command the printer does not know: %s", line.c_str());
        if (c.name != "PANEL") continue;
        // An 8-bit plane sends a byte a dot, a 1-bit panel rows of packed dots.
        const long w = c.num("w"), h = c.num("h"), n = c.num("bytes");
        KV_FUZZ_CHECK(w > 0 && h > 0, "empty panel: %s", line.c_str());
        // Example: w = 10 and h = 3 allows 30 bytes (one byte a dot) or (10 + 7) / 8 * 3 = 6 bytes
        // (packed rows).
        KV_FUZZ_CHECK(n == w * h || n == (w + 7) / 8 * h, "panel data of another size: %s",
                      line.c_str());
    }
}

std::string OffsetChoice(unsigned pick)
{
    // Worked values: pick 0 gives Minus30, 29 gives Minus1, 30 gives "0", 31 gives Plus1 and 60
    // gives Plus30. A pick above 60 would give a Plus value above 30.
    if (pick < 30) return "Minus" + std::to_string(30 - pick);
    if (pick == 30) return "0";
    return "Plus" + std::to_string(pick - 30);
}

}  // namespace kvfuzz
