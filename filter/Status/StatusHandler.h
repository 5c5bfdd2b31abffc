// The printer's 40-byte status reply and the wait for a ready printer.
#ifndef KV_STATUS_STATUSHANDLER_H
#define KV_STATUS_STATUSHANDLER_H

#include <atomic>

class StatusHandler {
public:
    static const int STATUS_LEN = 40;

    StatusHandler();
    ~StatusHandler();

    // One status request and reply; true when a reply was read.
    bool GetStatus();
    // Waits, one request a second, until the printer is not busy. True when
    // ready or cancelled, false when a status read failed.
    bool Check();

    // Fields of the last reply read successfully.
    unsigned int MainStatus() const;
    unsigned int SubStatus() const;
    unsigned int ErrorStatus() const;
    unsigned int WarningStatus() const;
    unsigned char RemainBuf() const;
    bool HasError() const;
    bool HasWarning() const;
    bool IsBufEnough() const;

    // Receive buffer, with the index clamped to 0..39.
    unsigned char& operator[](int index);
    operator unsigned char*() { return m_raw; }
    unsigned char* Data() const { return const_cast<unsigned char*>(m_raw); }
    int GetLen() const { return STATUS_LEN; }

    // The process-wide cancel flag; set by the job driver before any wait.
    static std::atomic<int>* s_Cancel;

private:
    unsigned char m_raw[STATUS_LEN];
    unsigned char m_last[STATUS_LEN];
};

#endif
