// Shared equipment of the fuzz targets: a failing check, a reader of the
// choices at the start of an input, a scratch copy of the data folders,
// the printer data a run writes to standard output, and its decoding.
#ifndef KV_FUZZ_FUZZ_SUPPORT_H
#define KV_FUZZ_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <string>

// A broken rule: say which and stop, so that libFuzzer keeps the input.
#define KV_FUZZ_CHECK(cond, ...)                                                    \
    do {                                                                            \
        if (!(cond)) kvfuzz::Fail(__FILE__, __LINE__, #cond, __VA_ARGS__);          \
    } while (0)

namespace kvfuzz {

[[noreturn]] void Fail(const char* file, int line, const char* cond, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Takes the job's choices from the first bytes of an input, one byte each;
// what is left is the data proper. An input too short for its choices
// counts as zeros.
class Choices {
public:
    Choices(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    // One of n values, 0 .. n - 1.
    unsigned Pick(unsigned n);
    // One of the given values.
    template <class T, size_t N>
    T Of(const T (&values)[N])
    {
        return values[Pick(N)];
    }
    const uint8_t* Rest() const { return m_data + m_used; }
    size_t RestSize() const { return m_size - m_used; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_used = 0;
};

// A folder of the process's own, removed at exit, holding a copy of the
// data folders the build generated ("<root>/opt/korvan/<model>/bin/"); the
// job settings read their data files there.
class Scratch {
public:
    static Scratch& Get();

    const std::string& Root() const { return m_root; }
    // The data folder of a model code, ending in "/".
    std::string DataFolder(int model) const;
    // The PPD of a model code: the shipped one, but for the G470RW a copy
    // that also offers two-sided jobs, which the filter takes apart.
    std::string PpdPath(int model) const;
    // Writes bytes into a file; false on failure.
    static bool WriteFile(const std::string& path, const uint8_t* data, size_t size);

private:
    Scratch();
    std::string m_root;
};

// A build made for fuzzing keeps one logging facility running for the whole
// process, writing into the scratch folder; each input starts the log from
// empty. The shipped build's job driver starts and stops the facility
// itself, and the other code logs nothing when it is not running.
void StartInputLog();

// Catches what the code under test writes to standard output (the printer
// data) or standard error (the user's messages) in a memory file, from
// construction to Finish().
class OutputCapture {
public:
    explicit OutputCapture(int fd = 1);
    ~OutputCapture();
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

    // Puts the stream back; the bytes written stay readable until the
    // capture ends.
    void Finish();
    std::string Text() const { return std::string(reinterpret_cast<const char*>(m_data), m_size); }
    const uint8_t* Data() const { return m_data; }
    size_t Size() const { return m_size; }

private:
    int m_fd;
    int m_saved = -1;
    bool m_finished = false;
    uint8_t* m_data = nullptr;
    size_t m_size = 0;
};

// Decodes printer data for a model and stops the process when it holds
// anything but well-formed commands: no unknown or truncated command, no
// field that marks a broken layout, and panels whose data fits their size.
void CheckPrinterData(const uint8_t* data, size_t size, int model);

// The PPD choice of an offset option for a pick of 0 to 60: Minus30 ..
// Minus1, 0, Plus1 .. Plus30.
std::string OffsetChoice(unsigned pick);

}  // namespace kvfuzz

#endif
