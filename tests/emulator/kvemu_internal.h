// Pieces shared by the emulator's library and its front ends.
#ifndef KVEMU_INTERNAL_H
#define KVEMU_INTERNAL_H

#include "kvemu.h"

#include <FreeImage.h>

#include <chrono>
#include <deque>
#include <string>
#include <vector>

namespace kvemu {
namespace detail {

// Encodes a picture as PNG bytes; empty on failure.
std::vector<uint8_t> encodePng(const Picture& pic);

// The PNG bytes of an image library bitmap, which it frees; empty on failure.
std::vector<uint8_t> pngOf(FIBITMAP* bmp);

// Writes a file into the folder dirfd without following links: the data goes
// to a new file (O_EXCL, O_NOFOLLOW) that is then renamed over `name`.
bool writeFileAt(int dirfd, const std::string& name, const std::vector<uint8_t>& data,
                 std::string* err);
bool writeFileAt(int dirfd, const std::string& name, const std::string& text, std::string* err);

// writeFileAt in the folder of a path.
bool writeFile(const std::string& path, const std::vector<uint8_t>& data);

// Saves transcript.txt, dialogue.txt, the panels and the card previews into
// the open folder.
bool saveResultAt(const Result& r, int dirfd, std::string* err);

// Writes one "preview-card<N>-<front|back>.png" per card side.
bool savePreviewsAt(const std::vector<Command>& cmds, int model, int dirfd, std::string* err);

// Panel file name for the i-th panel (1-based) of command c.
std::string panelFileName(size_t index, const Command& c);

// The printer: decodes the data stream and decides each drain's answer.
class Printer {
public:
    Printer(const Script& s, int model, size_t rawSize);

    void onData(const uint8_t* p, size_t n);
    void keepPayloads(bool keep) { m_dec.setKeepPayloads(keep); }
    // The time the exchanges' seconds count from.
    void setStart(std::chrono::steady_clock::time_point t) { m_start = t; }

    struct Action {
        bool answerSide = true;         // send the drain's answer
        int sideStatus = 1;             // CUPS_SC_STATUS_OK
        bool closeSide = false;
        bool closeBack = false;
        bool sendReply = true;
        int delayMs = 0;
        std::vector<uint8_t> reply;
    };
    Action onDrain();
    void onOtherRequest(int cmd) { m_other.push_back("command " + std::to_string(cmd)); }

    Result result(bool finish);
    size_t exchangeCount() const { return m_ex.size(); }

private:
    Decoder m_dec;
    Script m_script;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    int m_statusPolls = 0;
    std::vector<int> m_fired;
    std::vector<Exchange> m_ex;
    std::vector<std::string> m_other;
};

// One event loop over the emulator's ends of the channels. The side channel
// and back channel go either through raw descriptors (the harness and the
// in-process link, which hold the peer ends) or, in a backend, through
// libcups on descriptors 3 and 4.
class Server {
public:
    Server(Printer& printer, int dataFd, int sideFd, int backFd, bool viaCups);
    ~Server();

    int errFd = -1;           // optional: a child's standard error, collected
    int wakeFd = -1;          // optional: wakes step() for the in-process link
    std::string errText;
    bool wakeSeen = false;

    // Polls once (at most timeoutMs) and handles what is ready.
    void step(int timeoutMs);
    // Reads the data stream until it would block (or ends).
    void drainData();
    bool dataOpen() const { return m_data >= 0; }
    bool errOpen() const { return errFd >= 0; }
    void closeAll();

private:
    void handleSide();
    void answerDrain();
    void sendSide(int cmd, int status);
    void writeBack(const std::vector<uint8_t>& bytes);
    void closeSide();
    void closeBack();
    void flushDue();

    struct Pending {
        std::chrono::steady_clock::time_point due;
        std::vector<uint8_t> bytes;
    };

    Printer& m_printer;
    int m_data, m_side, m_back;
    bool m_cups;
    std::vector<uint8_t> m_sideBuf;
    std::deque<Pending> m_pending;
};

}  // namespace detail
}  // namespace kvemu

#endif
