// The emulated printer's answers, and the loop that serves its channels.
#include "kvemu.h"
#include "kvemu_internal.h"

#include <cups/sidechannel.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kvemu {

// The reply is 40 bytes, all zero except four big-endian words at offsets 16, 20, 24 and 28 and
// the remain byte at offset 39. For example, main 0x00010002 puts 00 01 00 02 at bytes 16-19.
std::vector<uint8_t> statusReply(const StatusWords& w) {
    std::vector<uint8_t> r(40, 0);
    auto be32 = [&](size_t at, uint32_t v) {
        r[at] = uint8_t(v >> 24);
        r[at + 1] = uint8_t(v >> 16);
        r[at + 2] = uint8_t(v >> 8);
        r[at + 3] = uint8_t(v);
    };
    be32(16, w.main);
    be32(20, w.sub);
    be32(24, w.error);
    be32(28, w.warning);
    r[39] = w.remain;
    return r;
}

std::string Result::dialogue() const {
    std::string s;
    size_t e = 0;
    // The loop runs to commands.size() inclusive, so exchanges recorded after the last command are
    // printed as well. An exchange recorded after i commands appears just before the line of
    // command i.
    for (size_t i = 0; i <= commands.size(); ++i) {
        while (e < exchanges.size() && exchanges[e].afterCommand == i)
            s += "<- " + exchanges[e++].reply + "\n";
        if (i < commands.size()) s += commands[i].line() + "\n";
    }
    return s;
}

// The pointers refer into this Result's commands and stay valid while that vector is neither
// changed nor destroyed.
std::vector<const Command*> Result::named(const std::string& name) const {
    std::vector<const Command*> v;
    for (auto& c : commands)
        if (c.name == name) v.push_back(&c);
    return v;
}

namespace detail {

// A rawSize of 0 leaves the decoder's own raw data size. m_fired keeps one firing counter per
// fault rule, in the same order.
Printer::Printer(const Script& s, int model, size_t rawSize) : m_dec(model), m_script(s) {
    if (rawSize) m_dec.setRawDataSize(rawSize);
    m_fired.assign(s.faults.size(), 0);
}

void Printer::onData(const uint8_t* p, size_t n) { m_dec.feed(p, n); }

// Answers one drain request. If the last decoded command is STATUS the reply is a status block;
// otherwise it is the scripted ack. At most one fault rule then alters the answer, and the
// exchange is recorded.
Printer::Action Printer::onDrain() {
    Action a;
    Exchange ex;
    const auto& cmds = m_dec.commands();
    ex.afterCommand = cmds.size();
    ex.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    ex.lastCommand = cmds.empty() ? std::string() : cmds.back().line();
    const bool isStatus = !cmds.empty() && cmds.back().name == "STATUS";
    std::string what;
    if (isStatus) {
        // Status polls are counted from 0. For example, busyFrom=2 and busyPolls=3 make polls 2, 3
        // and 4 busy.
        bool busy = m_statusPolls >= m_script.busyFrom &&
                    m_statusPolls - m_script.busyFrom < m_script.busyPolls;
        ++m_statusPolls;
        a.reply = statusReply(busy ? m_script.busy : m_script.ready);
        // statusLength can only shorten the 40-byte block, never lengthen it.
        if (m_script.statusLength < a.reply.size()) a.reply.resize(m_script.statusLength);
        what = std::string("status ") + (busy ? "busy " : "ready ");
    } else {
        a.reply = m_script.ack;
        what = "ack ";
    }

    const FaultRule* rule = nullptr;
    // The first rule that passes all checks wins. count <= 0 means no limit, and a negative at
    // matches any exchange. Otherwise at is the 0-based index of this exchange (m_ex.size() before
    // the push). after must occur in the last command line.
    for (size_t i = 0; i < m_script.faults.size() && !rule; ++i) {
        const FaultRule& f = m_script.faults[i];
        if (f.count > 0 && m_fired[i] >= f.count) continue;
        if (f.at >= 0 && size_t(f.at) != m_ex.size()) continue;
        if (!f.after.empty() && ex.lastCommand.find(f.after) == std::string::npos) continue;
        ++m_fired[i];
        rule = &f;
    }
    std::string prefix;
    if (rule) {
        switch (rule->kind) {
        case Fault::None:
            break;
        case Fault::NoReply:
            a.sendReply = false;
            prefix = "no reply, dropped ";
            break;
        case Fault::LateReply:
            a.delayMs = rule->delayMs;
            prefix = "late " + std::to_string(rule->delayMs) + " ms ";
            break;
        case Fault::ShortReply:
            if (rule->length < a.reply.size()) a.reply.resize(rule->length);
            prefix = "short ";
            break;
        case Fault::CloseBack:
            a.sendReply = false;
            a.closeBack = true;
            prefix = "back channel closed, dropped ";
            break;
        case Fault::CloseSide:
            a.answerSide = false;
            a.sendReply = false;
            a.closeSide = true;
            prefix = "side channel closed, dropped ";
            break;
        case Fault::SilentSide:
            a.answerSide = false;
            a.sendReply = false;
            prefix = "side channel silent, dropped ";
            break;
        case Fault::SideStatus:
            a.sideStatus = rule->sideStatus;
            prefix = "side status " + std::to_string(rule->sideStatus) + " ";
            break;
        }
    }
    // For example, a late status reply reads "late 500 ms status ready 40".
    ex.reply = prefix + what + std::to_string(a.reply.size());
    // Bytes are recorded only when the reply is really sent.
    ex.bytes = a.sendReply ? a.reply : std::vector<uint8_t>();
    m_ex.push_back(std::move(ex));
    return a;
}

Result Printer::result(bool finish) {
    // finish lets the decoder complete whatever it still holds before the commands are copied.
    if (finish) m_dec.finish();
    Result r;
    r.commands = m_dec.commands();
    r.exchanges = m_ex;
    r.otherSideRequests = m_other;
    r.bytes = m_dec.bytesFed();
    r.model = m_dec.model();
    r.rawDataSize = m_dec.rawDataSize();
    return r;
}

// ---- the channel loop ----

Server::Server(Printer& printer, int dataFd, int sideFd, int backFd, bool viaCups)
    : m_printer(printer), m_data(dataFd), m_side(sideFd), m_back(backFd), m_cups(viaCups) {}

Server::~Server() { closeAll(); }

// errFd is closed here as well, while wakeFd is left open.
void Server::closeAll() {
    if (m_data >= 0) close(m_data);
    m_data = -1;
    closeSide();
    closeBack();
    if (errFd >= 0) close(errFd);
    errFd = -1;
}

void Server::closeSide() {
    if (m_side >= 0) close(m_side);
    m_side = -1;
}

// Delayed replies still queued are discarded, since there is nowhere left to write them.
void Server::closeBack() {
    if (m_back >= 0) close(m_back);
    m_back = -1;
    m_pending.clear();
}

// Reads until EAGAIN, so on a non-blocking descriptor it takes everything readable now. End of
// data or any other error closes the data channel.
void Server::drainData() {
    uint8_t buf[65536];
    while (m_data >= 0) {
        ssize_t n = read(m_data, buf, sizeof buf);
        if (n > 0) {
            m_printer.onData(buf, size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return;
        close(m_data);  // end of data, or an error
        m_data = -1;
    }
}

// Through CUPS the message goes via libcups with a one-second timeout. Otherwise a 4-byte message
// with no data is sent. EAGAIN waits up to a second for room and retries, and any other outcome
// ends the attempt. MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
void Server::sendSide(int cmd, int status) {
    if (m_side < 0) return;
    if (m_cups) {
        cupsSideChannelWrite(cups_sc_command_t(cmd), cups_sc_status_t(status), nullptr, 0, 1.0);
        return;
    }
    // One message: command, status, data length (two bytes, high first).
    uint8_t msg[4] = {uint8_t(cmd), uint8_t(status), 0, 0};
    for (;;) {
        ssize_t n = send(m_side, msg, sizeof msg, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd p{m_side, POLLOUT, 0};
            poll(&p, 1, 1000);
            continue;
        }
        return;
    }
}

// Nothing is written when the back channel is closed or the reply is empty. Through CUPS libcups
// writes with a one-second timeout.
void Server::writeBack(const std::vector<uint8_t>& bytes) {
    if (m_back < 0 || bytes.empty()) return;
    if (m_cups) {
        cupsBackChannelWrite(reinterpret_cast<const char*>(bytes.data()), bytes.size(), 1.0);
        return;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(m_back, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // reader gone or pipe full: the reply is lost
        done += size_t(n);
    }
}

// The order matters. An immediate reply is written before the drain answer, so it is already
// readable when the filter's drain completes. A delayed reply is queued after the answer, so it
// arrives late. CloseSide skips everything, and a silent side sends nothing at all.
void Server::answerDrain() {
    // The filter flushed before it asked, so everything it wrote is readable now.
    drainData();
    Printer::Action a = m_printer.onDrain();
    if (a.closeSide) {
        closeSide();
        return;
    }
    if (!a.answerSide) return;
    if (a.sendReply && a.delayMs <= 0) writeBack(a.reply);
    sendSide(CUPS_SC_CMD_DRAIN_OUTPUT, a.sideStatus);
    if (a.sendReply && a.delayMs > 0)
        m_pending.push_back({std::chrono::steady_clock::now() + std::chrono::milliseconds(a.delayMs),
                             a.reply});
    // The back channel closes only after the side answer, which still goes out.
    if (a.closeBack) closeBack();
}

// Through CUPS, one message is read per call. On a read failure the socket is checked for hang-up
// or end of stream and closed if so. The raw path buffers bytes until whole messages are present.
void Server::handleSide() {
    if (m_cups) {
        cups_sc_command_t cmd = CUPS_SC_CMD_NONE;
        cups_sc_status_t status = CUPS_SC_STATUS_NONE;
        char data[2048];
        int len = sizeof data;
        if (cupsSideChannelRead(&cmd, &status, data, &len, 1.0) != 0) {
            // A closed peer, or a message libcups rejects.
            pollfd p{m_side, POLLIN, 0};
            if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR))) closeSide();
            char c;
            if (m_side >= 0 && recv(m_side, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0) closeSide();
            return;
        }
        if (cmd == CUPS_SC_CMD_DRAIN_OUTPUT) {
            answerDrain();
        } else {
            m_printer.onOtherRequest(cmd);
            sendSide(cmd, CUPS_SC_STATUS_NOT_IMPLEMENTED);
        }
        return;
    }
    uint8_t buf[4096];
    ssize_t n = recv(m_side, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
        closeSide();
        return;
    }
    m_sideBuf.insert(m_sideBuf.end(), buf, buf + n);
    while (m_sideBuf.size() >= 4) {
        // Bytes 2-3 give the data length, high byte first. For example, 00 05 means five data
        // bytes follow the header. A partial message stays in m_sideBuf for the next call. The
        // status byte and the data are not used.
        size_t dlen = size_t(m_sideBuf[2]) << 8 | m_sideBuf[3];
        if (m_sideBuf.size() < 4 + dlen) break;
        int cmd = m_sideBuf[0];
        m_sideBuf.erase(m_sideBuf.begin(), m_sideBuf.begin() + long(4 + dlen));
        if (cmd == CUPS_SC_CMD_DRAIN_OUTPUT) {
            answerDrain();
        } else {
            m_printer.onOtherRequest(cmd);
            sendSide(cmd, CUPS_SC_STATUS_NOT_IMPLEMENTED);
        }
        // A fault may have closed the side channel while answering, so later buffered messages are
        // left unanswered.
        if (m_side < 0) break;
    }
}

// Due replies are written from the front in queue order. A reply behind one that is not yet due
// waits for it.
void Server::flushDue() {
    auto now = std::chrono::steady_clock::now();
    while (!m_pending.empty() && m_pending.front().due <= now) {
        writeBack(m_pending.front().bytes);
        m_pending.pop_front();
    }
}

// Runs one poll round. The timeout is cut so that poll wakes for the next delayed reply. The extra
// millisecond makes sure the due time has passed, and an overdue reply gives 0.
void Server::step(int timeoutMs) {
    flushDue();
    if (!m_pending.empty()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        m_pending.front().due - std::chrono::steady_clock::now())
                        .count();
        if (left < timeoutMs) timeoutMs = left < 0 ? 0 : int(left) + 1;
    }
    pollfd fds[4];
    int n = 0, iData = -1, iSide = -1, iErr = -1, iWake = -1;
    // Only open descriptors are polled, and each remembers its slot in fds.
    if (m_data >= 0) { iData = n; fds[n++] = {m_data, POLLIN, 0}; }
    if (m_side >= 0) { iSide = n; fds[n++] = {m_side, POLLIN, 0}; }
    if (errFd >= 0) { iErr = n; fds[n++] = {errFd, POLLIN, 0}; }
    if (wakeFd >= 0) { iWake = n; fds[n++] = {wakeFd, POLLIN, 0}; }
    int r = poll(fds, nfds_t(n), timeoutMs);
    // On a timeout or poll error, replies that have fallen due are still flushed.
    if (r <= 0) {
        flushDue();
        return;
    }
    // Data first: a drain request is answered only after the data before it.
    if (iData >= 0 && fds[iData].revents) drainData();
    if (iSide >= 0 && fds[iSide].revents && m_side >= 0) handleSide();
    if (iErr >= 0 && fds[iErr].revents) {
        char buf[4096];
        ssize_t k = read(errFd, buf, sizeof buf);
        if (k > 0) {
            // Appending stops once errText reaches 1 MiB, so it can exceed that by at most one
            // 4096-byte read.
            if (errText.size() < (1u << 20)) errText.append(buf, size_t(k));
        } else if (k == 0 || (errno != EINTR && errno != EAGAIN)) {
            close(errFd);
            errFd = -1;
        }
    }
    if (iWake >= 0 && fds[iWake].revents) {
        char buf[64];
        // Any readable bytes mark a wake. The descriptor itself stays open.
        if (read(wakeFd, buf, sizeof buf) > 0) wakeSeen = true;
    }
    flushDue();
}

}  // namespace detail

// ---- options as text ----

namespace {

// Base 0 accepts decimal, 0x hexadecimal and leading-0 octal. Empty text, trailing characters,
// overflow and a leading '-' are rejected.
bool toNum(const std::string& v, unsigned long long& out) {
    if (v.empty()) return false;
    char* end = nullptr;
    errno = 0;
    out = strtoull(v.c_str(), &end, 0);
    return errno == 0 && end && *end == 0 && v[0] != '-';
}

// Each pair of characters becomes one byte, so "06ff" gives {0x06, 0xff} and an empty string gives
// no bytes. The isxdigit check refuses a pair that strtol would accept with a leading sign or
// space.
bool hexToBytes(const std::string& v, std::vector<uint8_t>& out) {
    if (v.size() % 2) return false;
    out.clear();
    for (size_t i = 0; i < v.size(); i += 2) {
        char pair[3] = {v[i], v[i + 1], 0};
        char* end = nullptr;
        long b = strtol(pair, &end, 16);
        if (!end || *end || !isxdigit(static_cast<unsigned char>(pair[0]))) return false;
        out.push_back(uint8_t(b));
    }
    return true;
}

}  // namespace

// The keys are listed in kvemu.h.
bool parseOptions(const std::string& query, Script& script, int& model, size_t& rawSize,
                  std::string* err) {
    size_t pos = 0;
    // Using <= processes the item after the last '&'. Empty items, as in "a=1&&b=2", are skipped.
    while (pos <= query.size()) {
        size_t amp = query.find('&', pos);
        if (amp == std::string::npos) amp = query.size();
        std::string item = query.substr(pos, amp - pos);
        pos = amp + 1;
        if (item.empty()) continue;
        size_t eq = item.find('=');
        std::string key = item.substr(0, eq);
        std::string val = eq == std::string::npos ? std::string() : item.substr(eq + 1);
        unsigned long long n = 0;
        bool isNum = toNum(val, n);
        auto bad = [&]() {
            if (err) *err = "bad option: " + item;
            return false;
        };
        // Keys such as at, delay, length, status, count and after change the most recently added
        // fault. Before any fault they are rejected. For example,
        // "busy=3&fault=late&delay=500&at=2" makes exchange 2 late by 500 ms.
        FaultRule* rule = script.faults.empty() ? nullptr : &script.faults.back();
        if (key == "fault") {
            static const std::pair<const char*, Fault> kinds[] = {
                {"noreply", Fault::NoReply},     {"late", Fault::LateReply},
                {"short", Fault::ShortReply},    {"closeback", Fault::CloseBack},
                {"closeside", Fault::CloseSide}, {"silent", Fault::SilentSide},
                {"sidestatus", Fault::SideStatus}};
            FaultRule f;
            // An unknown fault name leaves the kind at None, which is rejected.
            for (auto& k : kinds)
                if (val == k.first) f.kind = k.second;
            if (f.kind == Fault::None) return bad();
            script.faults.push_back(f);
        } else if (key == "after" && rule) {
            rule->after = val;
        } else if (!isNum && key != "ack") {
            return bad();
        } else if (key == "model") {
            model = int(n);
        } else if (key == "rawsize") {
            rawSize = size_t(n);
        } else if (key == "busy") {
            script.busyPolls = int(n);
        } else if (key == "busyfrom") {
            script.busyFrom = int(n);
        } else if (key == "main") {
            script.ready.main = uint32_t(n);
        } else if (key == "sub") {
            // sub, error and warning apply to both the ready and busy words. main and remain set
            // the ready word only, and busymain and busyremain set the busy word only. Values are
            // cut to the field's width, so remain=300 stores 44.
            script.ready.sub = script.busy.sub = uint32_t(n);
        } else if (key == "error") {
            script.ready.error = script.busy.error = uint32_t(n);
        } else if (key == "warning") {
            script.ready.warning = script.busy.warning = uint32_t(n);
        } else if (key == "remain") {
            script.ready.remain = uint8_t(n);
        } else if (key == "busymain") {
            script.busy.main = uint32_t(n);
        } else if (key == "busyremain") {
            script.busy.remain = uint8_t(n);
        } else if (key == "statuslen") {
            script.statusLength = size_t(n);
        } else if (key == "ack") {
            if (!hexToBytes(val, script.ack)) return bad();
        } else if (key == "acklen") {
            // acklen makes an ack of n bytes with 0x06 first and zeros after, so acklen=0 gives an
            // empty ack. A later ack or acklen replaces an earlier one.
            script.ack.assign(size_t(n), 0);
            if (n) script.ack[0] = 0x06;
        } else if (rule && key == "at") {
            rule->at = int(n);
        } else if (rule && key == "delay") {
            rule->delayMs = int(n);
        } else if (rule && key == "length") {
            rule->length = size_t(n);
        } else if (rule && key == "status") {
            rule->sideStatus = int(n);
        } else if (rule && key == "count") {
            rule->count = int(n);
        } else {
            return bad();
        }
    }
    return true;
}

}  // namespace kvemu
