/*
 * Carries printer commands out through standard output and reads the printer's replies from the
 * CUPS back channel. Each sender logs a line, then writes either a command built by a kvpl maker
 * or a fixed byte table through sendData, which only fills the stdio buffer. Reading is what
 * pushes the commands out: recvData first writes out the buffered bytes, then has the backend
 * drain its output, then reads the reply. The wr variants chain a send with recvAck, and getStatus
 * drops leftover back-channel bytes before its request so that the status reply is read from its
 * first byte.
 */
#include "Command/CmdHandler.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <stdio_ext.h>
#include <sys/select.h>
#include <unistd.h>

#include <cups/backend.h>
#include <cups/sidechannel.h>

#include "Log/ILogManager.h"

namespace {

const int PIECE_SIZE = 4096;
// Seconds, used both for the side-channel drain and for the back-channel read.
const double CHANNEL_TIMEOUT = 15.0;
// Only used when the drain is not confirmed and recvData waits on the back channel with select.
const int SELECT_TIMEOUT_SEC = 15;
// Upper bound asked for when reading an acknowledgement; recvAck's 64-byte buffer holds it with
// room to spare.
const unsigned long ACK_LEN = 8;
const int BACK_CHANNEL_FD = 3;  // CUPS hands the filter the back channel here

const unsigned char STATUS_REQUEST[8] = {0x1C, 0x41, 0x50, 0x00, 0x00, 0x00, 0x00, 0x00};
const unsigned char RW_ENTER[16] = {0x1C, 0x77, 0x81, 0x00, 0x08, 0x00, 0x00, 0x00,
                                    0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
const unsigned char RW_LEAVE[16] = {0x1C, 0x77, 0x81, 0x00, 0x08, 0x00, 0x00, 0x00,
                                    0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
const unsigned char RW_SERIAL_START[4] = {0x1B, 'S', 's', 0x0D};
const unsigned char RW_CARD_SURFACE[4] = {0x1B, 'S', 'r', 0x0D};
const unsigned char RW_CARD_OUT[4] = {0x1B, 'S', 'e', 0x0D};
const unsigned char RW_IMAGE_HEAD[9] = {0x1B, 'D', 'b', ';', 'k', ';', '2', ';', 0x0D};
const unsigned char RW_ERASE_HEAD[9] = {0x1B, 'D', 'b', ';', 'o', ';', '2', ';', 0x0D};

// Writes through the buffered standard output in pieces of at most 4096
// bytes; never flushes. The count is a signed 32-bit number.
bool sendData(const unsigned char* data, unsigned long len)
{
    // A length that the count cannot hold is refused rather than cut short.
    if (len > static_cast<unsigned long>(INT32_MAX)) {
        KV_LOG(LOG_DEBUG, "Send data failed, write: %lu, written: %lu)", len, 0UL);
        return false;
    }
    int32_t count = static_cast<int32_t>(len);
    while (count > 0) {
        // Example: 10000 bytes go out as 4096, 4096 and 1808.
        size_t piece = static_cast<size_t>(count < PIECE_SIZE ? count : PIECE_SIZE);
        size_t written = fwrite(data, 1, piece, stdout);
        // A short fwrite means standard output has failed; the pieces already taken stay in its
        // buffer, and the rest is not attempted.
        if (written < piece) {
            KV_LOG(LOG_DEBUG, "Send data failed, write: %lu, written: %lu)",
                   static_cast<unsigned long>(piece), static_cast<unsigned long>(written));
            return false;
        }
        data += piece;
        count -= static_cast<int32_t>(piece);
    }
    return true;
}

bool sendCmd(const Cmd& cmd)
{
    // A command whose maker gave no buffer counts as a failed send, so nothing is written for it.
    if (cmd.IsEmpty())
        return false;
    return sendData(cmd.Data(), static_cast<unsigned long>(cmd.GetLen()));
}

// The 9-byte text header of the rewritable image or erase data, then the
// data itself; the printer knows its size, so no length goes with it.
bool sendRWData(const unsigned char (&head)[9], const unsigned char* data, int length)
{
    if (!sendData(head, sizeof head))
        return false;
    // A zero or negative length sends the header alone and still reports success.
    if (length <= 0)
        return true;
    // A null data pointer with a positive length fails, but only after the header is already in
    // the output buffer.
    return data != nullptr && sendData(data, static_cast<unsigned long>(length));
}

// Bytes in the back channel before a status request are replies to earlier
// commands that no read took: the rest of an acknowledgement longer than
// its read, or a reply that came after its read gave up. Read as part of
// the status, they would shift its words for every later poll. Drops what
// is there now, without waiting (at most 64 KiB: a printer that never stops
// talking does not hold the job here).
void dropStaleReplies()
{
    unsigned long dropped = 0;
    unsigned char junk[512];
    while (dropped < 65536) {
        // A zero timeout makes poll return at once, so only bytes already waiting are dropped.
        struct pollfd pfd = {BACK_CHANNEL_FD, POLLIN, 0};
        if (poll(&pfd, 1, 0) <= 0 || !(pfd.revents & POLLIN))
            break;
        ssize_t got = read(BACK_CHANNEL_FD, junk, sizeof junk);
        // A read of 0 (channel closed) or an error ends the draining as well.
        if (got <= 0)
            break;
        dropped += static_cast<unsigned long>(got);
    }
    if (dropped > 0)
        KV_LOG(LOG_DEBUG, "Dropped %lu bytes of earlier replies before the status request", dropped);
}

// Reads the printer's short acknowledgement and drops it.
bool recvAck(bool sent, bool ack)
{
    // A failed send is passed through without reading; with ack off, the send result alone is
    // returned.
    if (!sent || !ack)
        return sent;
    unsigned char buf[64];
    memset(buf, 0, sizeof buf);
    // len is in and out: it caps the read at 8 bytes, and what arrives is discarded unchecked.
    unsigned long len = ACK_LEN;
    return recvData(buf, len);
}

}  // namespace

bool flushData()
{
    // The C library drops its buffer when a write fails and says only that
    // it failed: the pending bytes are written here instead, so that the
    // log tells how many reached the printer.
    const char* data = stdout->_IO_write_base;
    // The count of bytes held in the stdout buffer, which start at its write base.
    const size_t pending = __fpending(stdout);
    size_t written = 0;
    while (written < pending) {
        // Writes straight to the descriptor, going on after partial writes and retrying calls cut
        // short by a signal.
        ssize_t n = write(fileno(stdout), data + written, pending - written);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero or an error other than EINTR ends the loop with the rest unwritten.
        if (n <= 0)
            break;
        written += static_cast<size_t>(n);
    }
    // The buffer is discarded either way, so a later fflush cannot send again what was written
    // here.
    __fpurge(stdout);
    if (written < pending) {
        KV_LOG(LOG_DEBUG, "Send data failed, write: %lu, written: %lu)",
               static_cast<unsigned long>(pending), static_cast<unsigned long>(written));
        return false;
    }
    return true;
}

bool recvData(unsigned char* buf, unsigned long& len)
{
    if (buf == nullptr)
        return false;

    // Buffered commands must reach the printer before any reply to them can arrive.
    if (!flushData())
        return false;

    char scBuf[1024];
    // In and out for the side-channel call: the room in scBuf on entry.
    int scLen = static_cast<int>(sizeof scBuf);
    // Asks the backend to wait until everything sent so far has gone to the printer.
    cups_sc_status_t status =
        cupsSideChannelDoRequest(CUPS_SC_CMD_DRAIN_OUTPUT, scBuf, &scLen, CHANNEL_TIMEOUT);
    // On a timeout no read is tried at all.
    if (status == CUPS_SC_STATUS_TIMEOUT) {
        KV_LOG(LOG_DEBUG, "cupsSideChannelDoRequest timeout");
        return false;
    }
    // Any other failure status falls back to waiting up to 15 seconds for back-channel data.
    if (status != CUPS_SC_STATUS_OK) {
        KV_LOG(LOG_DEBUG, "cupsSideChannelDoRequest result: %d", static_cast<int>(status));
        // The drain was not confirmed: wait for the back channel to have data.
        fd_set readFds;
        FD_ZERO(&readFds);
        FD_SET(BACK_CHANNEL_FD, &readFds);
        struct timeval tv;
        tv.tv_sec = SELECT_TIMEOUT_SEC;
        tv.tv_usec = 0;
        // select takes the highest descriptor plus one; a result of 0 means the wait timed out.
        int ready = select(BACK_CHANNEL_FD + 1, &readFds, nullptr, nullptr, &tv);
        if (ready == 0) {
            KV_LOG(LOG_DEBUG, "Select time out!");
            return false;
        }
        if (ready < 0) {
            KV_LOG(LOG_DEBUG, "Fail to select!");
            return false;
        }
        KV_LOG(LOG_DEBUG, "data is available, code is %d!", ready);
    }

    // len on entry is the most that may be read; a positive count then replaces it.
    ssize_t got = cupsBackChannelRead(reinterpret_cast<char*>(buf), len, CHANNEL_TIMEOUT);
    if (got > 0) {
        len = static_cast<unsigned long>(got);
        return true;
    }
    // A read of 0 or less leaves len as it was.
    KV_LOG(LOG_DEBUG, "Receive data failed (cupsBackChannelRead failed)");
    return false;
}

bool getStatus(unsigned char* buf, unsigned long& len)
{
    KV_LOG(LOG_DEBUG, "Get status");
    // Dropping comes first because sending and reading the reply would otherwise mix old bytes
    // with the new status.
    dropStaleReplies();
    if (!sendData(STATUS_REQUEST, sizeof STATUS_REQUEST))
        return false;
    return recvData(buf, len);
}

bool wFeedCard(send_card_type_e cardType)
{
    KV_LOG(LOG_DEBUG, "Send feed card command, card type:%d", static_cast<int>(cardType));
    return sendCmd(kvplMakeFeedCard(cardType));
}

bool wSetYMC(uint16_t x, uint16_t y, uint16_t width, uint16_t height, dpi_mode_e mode)
{
    KV_LOG(LOG_DEBUG, "Send set ymc command, x:%d, y:%d, width:%d, height:%d, mode:%d", x, y,
           width, height, static_cast<int>(mode));
    return sendCmd(kvplMakeSetYMC(x, y, width, height, mode));
}

bool wSetK(uint16_t x, uint16_t y, uint16_t width, uint16_t height, dpi_mode_e mode)
{
    KV_LOG(LOG_DEBUG, "Send set k command, x:%d, y:%d, width:%d, height:%d, mode:%d", x, y,
           width, height, static_cast<int>(mode));
    return sendCmd(kvplMakeSetK(x, y, width, height, mode));
}

bool wSetO(uint16_t x, uint16_t y, uint16_t width, uint16_t height, dpi_mode_e mode)
{
    KV_LOG(LOG_DEBUG, "Send set O command, x:%d, y:%d, width:%d, height:%d, mode:%d", x, y,
           width, height, static_cast<int>(mode));
    return sendCmd(kvplMakeSetO(x, y, width, height, mode));
}

bool wColor(const char* name, uint16_t width, uint16_t height, uint16_t top, rbn_type_e rbnType,
            const unsigned char* data, unsigned long dataSize, print_type_e printType,
            print_side_type_e sideType)
{
    KV_LOG(LOG_DEBUG,
           "Send %s color command, width:%d, height:%d, top:%d, rbnType:%d,             "
           "colorData:%p, sizeofData:%lu, printType:%d, sideType:%d",
           name != nullptr ? name : "(null)", width, height, top, static_cast<int>(rbnType),
           static_cast<const void*>(data), dataSize, static_cast<int>(printType),
           static_cast<int>(sideType));
    // The log line comes first, so a null name or data still shows up in the log before the
    // refusal.
    if (name == nullptr || data == nullptr)
        return false;
    // The header carries dataSize, and the data follows it raw, written in 4096-byte pieces by
    // sendData.
    Cmd head = kvplMakeSendYMCHead(name, width, height, dataSize, top, rbnType, printType, sideType);
    if (!sendCmd(head))
        return false;
    // If dataSize exceeds the signed 32-bit range, sendData refuses the data after the header has
    // already been buffered.
    return sendData(data, dataSize);
}

bool wReverseCard()
{
    KV_LOG(LOG_DEBUG, "Send reverse card command");
    return sendCmd(kvplMakeReverseCard());
}

bool wOutCard()
{
    KV_LOG(LOG_DEBUG, "Send out card command");
    return sendCmd(kvplMakeOutCard());
}

bool wTransfer()
{
    KV_LOG(LOG_DEBUG, "Send transfer card command");
    return sendCmd(kvplMakeTransfer());
}

bool wCardType(card_type_e cardType, unsigned char mode)
{
    KV_LOG(LOG_DEBUG, "Send card type command, type:%d, mode:%d", static_cast<int>(cardType),
           static_cast<int>(mode));
    return sendCmd(kvplMakeCardType(cardType, mode));
}

bool wRWCardType(rw_card_type_e type)
{
    KV_LOG(LOG_DEBUG, "Send RW card type command");
    return sendCmd(kvplMakeRWCardType(type));
}

bool wRWCardInput(rw_card_input_e input)
{
    KV_LOG(LOG_DEBUG, "Send RW card input command");
    return sendCmd(kvplMakeRWCardInput(input));
}

bool wRWCardOutput(rw_card_output_e output)
{
    KV_LOG(LOG_DEBUG, "Send RW card output command");
    return sendCmd(kvplMakeRWCardOutput(output));
}

bool wRWPrintTemperature(unsigned char value)
{
    KV_LOG(LOG_DEBUG, "Send RW print temperature command");
    return sendCmd(kvplMakePrintTemperature(value));
}

bool wRWContrast(unsigned char value)
{
    KV_LOG(LOG_DEBUG, "Send RW Contrast command");
    return sendCmd(kvplMakeContrast(value));
}

bool wRWPrintSpeed(unsigned char value)
{
    KV_LOG(LOG_DEBUG, "Send RW print speed command");
    return sendCmd(kvplMakePrintSpeed(value));
}

bool wRWErasingTemperature(unsigned char value)
{
    KV_LOG(LOG_DEBUG, "Send RW erasing temperature command");
    return sendCmd(kvplMakeErasingTemperature(value));
}

bool wRWSerialStart()
{
    KV_LOG(LOG_DEBUG, "Send RW serial start command");
    // The serial-start, card-surface, card-out, enter and leave commands are fixed byte tables
    // written as they are, without a Cmd.
    return sendData(RW_SERIAL_START, sizeof RW_SERIAL_START);
}

bool wRWSetCardSurface()
{
    KV_LOG(LOG_DEBUG, "Send RW set card surface command");
    return sendData(RW_CARD_SURFACE, sizeof RW_CARD_SURFACE);
}

bool wRWImageData(const unsigned char* data, int length)
{
    KV_LOG(LOG_DEBUG, "Send RW image data command");
    return sendRWData(RW_IMAGE_HEAD, data, length);
}

bool wRWEraseImageData(const unsigned char* data, int length)
{
    KV_LOG(LOG_DEBUG, "Send RW erase image data command");
    return sendRWData(RW_ERASE_HEAD, data, length);
}

bool wRWCardOut()
{
    KV_LOG(LOG_DEBUG, "Send RW card out command");
    return sendData(RW_CARD_OUT, sizeof RW_CARD_OUT);
}

bool wRWEnter()
{
    KV_LOG(LOG_DEBUG, "Send RW enter command");
    return sendData(RW_ENTER, sizeof RW_ENTER);
}

bool wRWLeave()
{
    KV_LOG(LOG_DEBUG, "Send RW leave command");
    return sendData(RW_LEAVE, sizeof RW_LEAVE);
}

bool wrFeedCard(bool ack, send_card_type_e cardType)
{
    // The send runs first as the argument; recvAck reads only when the send succeeded and ack is
    // set.
    return recvAck(wFeedCard(cardType), ack);
}

bool wrSetYMC(uint16_t x, uint16_t y, uint16_t width, uint16_t height, dpi_mode_e mode, bool ack)
{
    return recvAck(wSetYMC(x, y, width, height, mode), ack);
}

bool wrSetK(uint16_t x, uint16_t y, uint16_t width, uint16_t height, dpi_mode_e mode, bool ack)
{
    return recvAck(wSetK(x, y, width, height, mode), ack);
}

bool wrSetO(uint16_t x, uint16_t y, uint16_t width, uint16_t height, dpi_mode_e mode, bool ack)
{
    return recvAck(wSetO(x, y, width, height, mode), ack);
}

bool wrColor(const char* name, uint16_t width, uint16_t height, uint16_t top, rbn_type_e rbnType,
             const unsigned char* data, unsigned long dataSize, bool ack, print_type_e printType,
             print_side_type_e sideType)
{
    // For wrColor, ack comes before printType and sideType in the parameter list, unlike the order
    // wColor takes.
    return recvAck(wColor(name, width, height, top, rbnType, data, dataSize, printType, sideType),
                   ack);
}

bool wrReverseCard(bool ack)
{
    return recvAck(wReverseCard(), ack);
}

bool wrOutCard(bool ack)
{
    return recvAck(wOutCard(), ack);
}

bool wrTransfer(bool ack)
{
    return recvAck(wTransfer(), ack);
}

bool wrCardType(card_type_e cardType, unsigned char mode, bool ack)
{
    return recvAck(wCardType(cardType, mode), ack);
}

bool wrRWEnter(bool ack)
{
    return recvAck(wRWEnter(), ack);
}

bool wrRWLeave(bool ack)
{
    return recvAck(wRWLeave(), ack);
}
