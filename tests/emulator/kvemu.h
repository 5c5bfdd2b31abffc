// kvemu: an emulated Korvan card printer, as test equipment.
//
// It plays the printer end of the filter's link: it decodes what the filter
// writes to standard output into printer commands, answers the side channel's
// drain request and writes the printer's reply on the back channel.
//
//   Decoder        transport-free: feed bytes, get commands and a transcript.
//   Script         how the printer answers (busy polls, status words, faults).
//   InProcessLink  wires this process's descriptors 1, 3 and 4 to a printer
//                  served by a thread, for unit tests of the link code.
//   runProgram     forks and execs a program (the filter) with descriptors 3
//                  and 4 wired to the printer, with a time-out.
//   cardPreviews   each card side as it would be printed, in colour.
//
// Transcript lines (one command a line, fields in a fixed order):
//   FEED type=0                     1B 50, 16 bytes
//   REVERSE / OUT / TRANSFER        1B 52 / 1B 45 / 1B 54
//   CARDTYPE type=0 mode=1          1B 80
//   SETYMC x=0 y=0 w=656 h=1016 dpi=1      (also SETK, SETO)
//   PANEL name=Cyan side=0 w=656 h=1016 rbn=4 ptype=0 top=0 bytes=666496
//   STATUS                          1C 41 50
//   RWENTER / RWLEAVE               1C 77 81, body 03 / 02 (RWMODE mode=N else)
//   RWCARDTYPE type=mblue           ESC P r w ;
//   RWINPUT input=F / RWOUTPUT output=a
//   RWPRINTTEMP value=10 / RWCONTRAST / RWSPEED / RWERASETEMP
//   RWSERIALSTART / RWSURFACE / RWCARDOUT
//   RWIMAGE bytes=82296 / RWERASE bytes=82296   (ESC D b ; k|o ; 2 ; CR + data)
//   TEXT "\x1BPq;7\r"               any other ESC ... CR text command
//   UNKNOWN bytes=3 hex=01 02 03    bytes that start no command
//   TRUNCATED name=PANEL have=100 need=666528   stream ended inside a command
// A command whose bytes break its layout gets extra fields after the normal
// ones: "len=N" (length field other than the layout's), "nonzero=9,12"
// (offsets of bytes that must be 0x00), "mark=0x00" (panel byte 16 not 0xFF),
// "digits=..." (a setting value that is not 0..9 or 10..20 in decimal).
#ifndef KVEMU_H
#define KVEMU_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kvemu {

// Model codes; any other value behaves as 470.
constexpr int MODEL_G470C = 470;
constexpr int MODEL_G470RW = 471;
constexpr int MODEL_V580 = 580;
constexpr int MODEL_DA6900 = 6900;

enum class Kind {
    Binary,     // ESC or 0x1C binary command (panel data included)
    Text,       // ESC ... CR text command (image and erase data included)
    Unknown,    // undecodable bytes
    Truncated,  // the stream ended inside a command
};

struct Command {
    Kind kind = Kind::Unknown;
    std::string name;                                        // FEED, PANEL, ...
    std::vector<std::pair<std::string, std::string>> fields; // in line order
    std::vector<uint8_t> raw;      // the command's own bytes (headers, text)
    std::vector<uint8_t> payload;  // panel, image or erase data
    size_t offset = 0;             // where the command starts in the stream

    bool has(const std::string& key) const;
    std::string field(const std::string& key) const;  // "" when absent
    long num(const std::string& key, long fallback = -1) const;
    std::string line() const;  // the transcript line, without newline
};

// Joins the lines of the commands, each ended by '\n'.
std::string transcriptOf(const std::vector<Command>& cmds);

class Decoder {
public:
    // model: 470, 471, 580 or 6900. The G470RW's image and erase data carry
    // no length: their size is (width + 7) / 8 * 1016 bytes, width 648 (656
    // on the DA6900), unless setRawDataSize gives another.
    explicit Decoder(int model = MODEL_G470C);

    void setRawDataSize(size_t bytes);
    // False: panel, image and erase data are checked and counted but not
    // kept in the commands' payload (for runs of many jobs).
    void setKeepPayloads(bool keep) { m_keepPayloads = keep; }
    size_t rawDataSize() const { return m_rawSize; }
    int model() const { return m_model; }

    // Any chunking; commands are decoded as soon as they are complete.
    void feed(const void* data, size_t len);
    void feed(const std::vector<uint8_t>& bytes) { feed(bytes.data(), bytes.size()); }
    // End of stream: whatever is left becomes TRUNCATED (or UNKNOWN).
    void finish();

    const std::vector<Command>& commands() const { return m_cmds; }
    std::string transcript() const { return transcriptOf(m_cmds); }
    size_t bytesFed() const { return m_total; }
    size_t pendingBytes() const { return m_buf.size() - m_pos; }

    // Writes every panel (PANEL, RWIMAGE, RWERASE) as a grey PNG
    // "NNN-<name>.png" (NNN counts the panels from 001) into dir, made when
    // missing (one level); returns the file names written, in stream order.
    std::vector<std::string> savePanels(const std::string& dir) const;

private:
    bool decodeOne(bool atEnd);
    void addUnknown(size_t len);
    void push(Command c);

    int m_model;
    size_t m_rawSize;
    bool m_keepPayloads = true;
    std::vector<uint8_t> m_buf;
    size_t m_pos = 0;       // first undecoded byte of m_buf
    size_t m_base = 0;      // stream offset of m_buf[0]
    size_t m_total = 0;
    bool m_finished = false;
    std::vector<Command> m_cmds;
};

// Picture of a panel, as it would lie on the card side.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> grey;  // width * height, row 0 = top; 0 black (ink)
};
// Turns a PANEL, RWIMAGE or RWERASE command into a picture. 8-bit panels
// (rows of at least w bytes) show 255 - ink; 1-bit panels (rows of
// (w + 7) / 8 bytes, MSB = leftmost dot) show a 1 bit as black. Colour panels
// of every model but the V580 come bottom row first and are turned upright.
// Returns false for other commands or data that does not fit.
bool panelPicture(const Command& c, int model, Picture& out);
bool writePng(const std::string& path, const Picture& pic);

// ---- card previews ----

// What the printer would put on one card side, in colour: row 0 is the top
// of the card, three bytes a dot (red, green, blue).
struct RgbPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};
bool writePng(const std::string& path, const RgbPicture& pic);

struct SidePreview {
    int card = 0;  // 1 for the job's first card
    int side = 0;  // 0 front, 1 back
    RgbPicture picture;
    std::string fileName() const;  // "preview-card1-front.png"
};

// One preview per card side. A card starts at FEED, or, when no card is
// open, at a rewritable settings command (the G470RW's cards), a panel or
// REVERSE; it turns to its back at REVERSE and ends at OUT or RWCARDOUT.
// The canvas is the card: 656 x 1016 dots, 648 x 1016 on the G470RW,
// 1324 x 2112 on the V580. The colour panels give red = 255 - cyan,
// green = 255 - magenta, blue = 255 - yellow; the black panel goes on top,
// then the rewritable image dots (RWIMAGE, WrBitMap), each darkening what
// lies below by its ink: v * (255 - ink) / 255. A panel lies at its window
// rows from `top`; one of 600 or 1200 dpi down the card (dpi mode 2 or 4 of
// the area command before it) is averaged down to the card's rows. The
// overlay and the erase data do not show.
std::vector<SidePreview> cardPreviews(const std::vector<Command>& cmds, int model);

// ---- the printer's replies ----

// The status words of one 40-byte reply.
struct StatusWords {
    uint32_t main = 0x4D000001;     // ready; busy is 0x4D000101 or 0x4D000A01
    uint32_t sub = 0;
    uint32_t error = 0x45000000;    // no error
    uint32_t warning = 0x57000000;  // no warning
    uint8_t remain = 10;            // remaining buffer; 0 or 1 is busy
};
std::vector<uint8_t> statusReply(const StatusWords& w);  // 40 bytes

enum class Fault {
    None,
    NoReply,       // drain answered, nothing written on the back channel
    LateReply,     // drain answered, reply written delayMs later
    ShortReply,    // status reply cut to `length` bytes (ack: ack cut too)
    CloseBack,     // back channel closed (the filter then reads end of file)
    CloseSide,     // side channel closed without an answer
    SilentSide,    // drain request read but never answered
    SideStatus,    // drain answered with status `sideStatus`, reply as usual
};

// A fault fires on a drain exchange that matches: exchange index `at`
// (0-based, -1 any) and, when `after` is not empty, a last command whose
// transcript line contains it. It fires `count` times (0: every match).
struct FaultRule {
    FaultRule(Fault k = Fault::None, int at_ = -1, std::string after_ = std::string(),
              int delay = 0, size_t len = 0, int status = 5, int n = 1)
        : kind(k), at(at_), after(std::move(after_)), delayMs(delay), length(len),
          sideStatus(status), count(n) {}
    Fault kind = Fault::None;
    int at = -1;
    std::string after;
    int delayMs = 0;
    size_t length = 0;
    int sideStatus = 5;  // CUPS_SC_STATUS_BAD_MESSAGE
    int count = 1;
};

struct Script {
    int busyPolls = 0;           // this many status replies say busy,
    int busyFrom = 0;            // starting with this one (0-based)
    StatusWords busy{0x4D000101, 0, 0x45000000, 0x57000000, 10};
    StatusWords ready;           // then this, for every later status reply
    size_t statusLength = 40;    // every status reply cut to this many bytes
    std::vector<uint8_t> ack{0x06, 0, 0, 0, 0, 0, 0, 0};  // reply to other commands
    std::vector<FaultRule> faults;
};

// One drain exchange, as the emulator served it.
struct Exchange {
    size_t afterCommand = 0;  // number of commands decoded before the drain
    std::string lastCommand;  // the line of the last one ("" when none)
    std::string reply;        // "status 40", "ack 8", "none", "late 500 ack 8", ...
    std::vector<uint8_t> bytes;  // what went on the back channel
    double seconds = 0;       // when the drain request came, from the start
};

struct Result {
    std::vector<Command> commands;
    std::vector<Exchange> exchanges;
    std::vector<std::string> otherSideRequests;  // side-channel commands other than drain
    size_t bytes = 0;         // bytes received on the data stream
    std::string transcript() const { return transcriptOf(commands); }
    // The transcript with one "<- ..." line after each drain exchange.
    std::string dialogue() const;
    // Lines (of transcript()) whose command name is `name`.
    std::vector<const Command*> named(const std::string& name) const;
    int model = MODEL_G470C;
    size_t rawDataSize = 0;
};

// Saves transcript.txt, dialogue.txt, the panels' PNGs and the card
// previews into dir (created when missing, one level). Returns false on a
// write error.
bool saveResult(const Result& r, const std::string& dir, std::string* err = nullptr);

// ---- in-process link ----

// Redirects this process's standard output (after flushing stdout),
// descriptor 3 (back channel, read end, non-blocking) and descriptor 4 (side
// channel socket, non-blocking) to an emulated printer served by a thread.
// SIGPIPE is ignored while the link is up. finish() (or the destructor)
// restores the descriptors and gives the result. Keep test assertions that
// print to stdout until after finish(): while the link is up, stdout is the
// printer's data stream.
class InProcessLink {
public:
    explicit InProcessLink(const Script& script = Script(), int model = MODEL_G470C);
    ~InProcessLink();
    InProcessLink(const InProcessLink&) = delete;
    InProcessLink& operator=(const InProcessLink&) = delete;

    // The result so far; flushes stdout first when `flush` is true and waits
    // until the emulator has taken every byte written to descriptor 1.
    Result snapshot(bool flush = true);
    // Restores descriptors 1, 3 and 4; the decoder is finished.
    Result finish();

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

// ---- harness ----

struct RunOptions {
    std::vector<std::string> env;    // "NAME=value", set over the inherited environment
    std::string stdinPath;           // standard input from this file, or
    std::vector<uint8_t> stdinBytes; // these bytes (when stdinPath is empty)
    Script script;
    int model = MODEL_G470C;
    size_t rawDataSize = 0;          // 0: the model's
    std::chrono::milliseconds timeout{60000};  // then the child is killed
    // SIGTERM to the program (as CUPS cancels a job) once the printer has
    // served this many drain exchanges; -1: never.
    int sigtermAfterExchanges = -1;
    bool keepPayloads = true;        // false: the commands carry no panel data
    // True: the program sees /tmp through an overlay of its own, in a mount
    // namespace of its own: it reads what /tmp holds, and what it writes
    // there stays its own. Its /dev/shm is an empty tmpfs that holds the
    // overlay's changes, and the filter's log folder, /tmp/kvcd_log, is an
    // empty folder of its own, whoever holds the machine's. That needs
    // CAP_SYS_ADMIN; without it the program is not run: it exits with
    // status 125 and says so on stderr.
    bool privateTmp = false;
    // Files (or folders) laid over others for the program alone: {source,
    // target} bind mounts in a mount namespace of its own, made after the
    // private /tmp. Needs CAP_SYS_ADMIN as privateTmp does.
    std::vector<std::pair<std::string, std::string>> bindMounts;
};

struct RunResult {
    int exitStatus = -1;   // exit code, or -1 when killed by a signal
    int termSignal = 0;    // the signal that ended it, if any
    bool timedOut = false; // killed by the harness after the time-out
    double secondsAfterSigterm = -1;  // from the SIGTERM to the program's end
    double seconds = -1;     // from the start to the program's end
    double cpuSeconds = -1;  // user and system time the program itself used
    std::string stderrText;
    std::string error;     // the harness's own failure (fork, exec, ...)
    Result emu;
};

// Runs argv[0] (searched in PATH when it has no '/') with descriptors 3 and
// 4 wired to the emulated printer and its standard output decoded.
RunResult runProgram(const std::vector<std::string>& argv, const RunOptions& opt);

// ---- options as text (the backend's URI query and kvemu-run's -o) ----

// "model=470&busy=2&error=0x45000001&fault=late&at=1&delay=500". Keys:
//   model, rawsize          the decoder's model and raw image/erase data size
//   busy=N                  the first N status replies are busy
//   busyfrom=N              the busy replies start at status reply N
//   main, sub, error, warning, remain   words of the ready reply (sub, error
//                           and warning also go into the busy reply)
//   busymain, busyremain    words of the busy reply
//   statuslen=N             every status reply cut to N bytes
//   ack=HEX | acklen=N      the acknowledgement's bytes, or N bytes 06 00 ...
//   fault=noreply|late|short|closeback|closeside|silent|sidestatus
//                           starts a fault rule; at, after, delay, length,
//                           status and count then set its fields
// Numbers may be decimal or 0x hex. Returns false and sets err on a bad
// option.
bool parseOptions(const std::string& query, Script& script, int& model,
                  size_t& rawSize, std::string* err);

}  // namespace kvemu

#endif
