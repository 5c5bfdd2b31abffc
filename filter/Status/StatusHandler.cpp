/*
 * Reads the printer's 40-byte status reply into a receive buffer and copies each reply that
 * succeeds into a second buffer. Every accessor decodes its field from that copy, as a big-endian
 * integer at a fixed offset. Check polls once a second, flushing pending output first, until the
 * main status is neither busy code and more than one unit of buffer remains, or until the shared
 * cancel flag is set.
 */
#include "Status/StatusHandler.h"

#include <cstring>
#include <unistd.h>

#include "Command/CmdHandler.h"
#include "Log/ILogManager.h"
#include "common.h"

namespace {

const unsigned int MAIN_BUSY_1 = 0x4D000101;
const unsigned int MAIN_BUSY_2 = 0x4D000A01;
const unsigned int NO_ERROR = 0x45000000;
const unsigned int NO_WARNING = 0x57000000;

const int MAIN_OFFSET = 16;
const int SUB_OFFSET = 20;
const int ERROR_OFFSET = 24;
const int WARNING_OFFSET = 28;
const int REMAIN_OFFSET = 39;

}  // namespace

// While this is null, Check can never be cancelled.
std::atomic<int>* StatusHandler::s_Cancel = nullptr;

StatusHandler::StatusHandler()
{
    memset(m_raw, 0, sizeof m_raw);
    memset(m_last, 0, sizeof m_last);
}

StatusHandler::~StatusHandler() {}

bool StatusHandler::GetStatus()
{
    unsigned long len = STATUS_LEN;
    if (!getStatus(m_raw, len))
        return false;
    // A short reply leaves the rest of m_raw as it was; all 40 bytes are kept.
    memcpy(m_last, m_raw, sizeof m_last);
    KV_LOG(LOG_DEBUG, "Main status: 0x%08x, SubStatus: 0x%08x, Remain buf: %d", MainStatus(),
           SubStatus(), static_cast<int>(RemainBuf()));
    KV_LOG(LOG_DEBUG, "Error status: 0x%08x, Warning: 0x%08x", ErrorStatus(), WarningStatus());
    return true;
}

bool StatusHandler::Check()
{
    for (;;) {
        // Tested before each pause; a cancel returns true, the same as ready.
        if (s_Cancel != nullptr && s_Cancel->load() != 0)
            return true;
        if (!PauseOneSecond())
            return false;
        if (!GetStatus())
            return false;
        unsigned int mainStatus = ByteToUint(m_last + MAIN_OFFSET, 4);
        unsigned char remain = m_last[REMAIN_OFFSET];
        // A remaining buffer of 0 or 1 counts as busy, which matches IsBufEnough.
        bool busy = mainStatus == MAIN_BUSY_1 || mainStatus == MAIN_BUSY_2 || remain <= 1;
        if (!busy)
            return true;
    }
}

unsigned int StatusHandler::MainStatus() const
{
    return ByteToUint(m_last + MAIN_OFFSET, 4);
}

unsigned int StatusHandler::SubStatus() const
{
    return ByteToUint(m_last + SUB_OFFSET, 4);
}

unsigned int StatusHandler::ErrorStatus() const
{
    return ByteToUint(m_last + ERROR_OFFSET, 4);
}

unsigned int StatusHandler::WarningStatus() const
{
    return ByteToUint(m_last + WARNING_OFFSET, 4);
}

unsigned char StatusHandler::RemainBuf() const
{
    return m_last[REMAIN_OFFSET];
}

bool StatusHandler::HasError() const
{
    return ErrorStatus() != NO_ERROR;
}

bool StatusHandler::HasWarning() const
{
    return WarningStatus() != NO_WARNING;
}

bool StatusHandler::IsBufEnough() const
{
    return RemainBuf() > 1;
}

unsigned char& StatusHandler::operator[](int index)
{
    // Out-of-range indexes are clamped, not refused: 45 reaches byte 39 and -3 reaches byte 0.
    if (index < 0)
        index = 0;
    if (index >= STATUS_LEN)
        index = STATUS_LEN - 1;
    return m_raw[index];
}
