// The printer link: commands go to standard output (the backend carries them
// to the printer), replies come back through the CUPS back channel after a
// side-channel drain of the output.
#ifndef KV_COMMAND_CMDHANDLER_H
#define KV_COMMAND_CMDHANDLER_H

#include <cstdint>

#include "kvpl.h"

// Writes out what standard output still holds of the printer data. A
// failure is a failed send: logged as one, and what was held is lost.
bool flushData();

// Reads one reply of at most len bytes. On success len becomes the number
// read; on failure it is left unchanged.
bool recvData(unsigned char* buf, unsigned long& len);

// Sends the status request and reads its reply into buf.
bool getStatus(unsigned char* buf, unsigned long& len);

// Senders: log a line, build the command, write it. True when every byte
// was accepted by standard output.
bool wFeedCard(send_card_type_e cardType);
bool wSetYMC(uint16_t x, uint16_t y, uint16_t width, uint16_t height, dpi_mode_e mode);
bool wSetK(uint16_t x, uint16_t y, uint16_t width, uint16_t height, dpi_mode_e mode);
bool wSetO(uint16_t x, uint16_t y, uint16_t width, uint16_t height, dpi_mode_e mode);
bool wColor(const char* name, uint16_t width, uint16_t height, uint16_t top, rbn_type_e rbnType,
            const unsigned char* data, unsigned long dataSize, print_type_e printType,
            print_side_type_e sideType);
bool wReverseCard();
bool wOutCard();
bool wTransfer();
bool wCardType(card_type_e cardType, unsigned char mode);

bool wRWCardType(rw_card_type_e type);
bool wRWCardInput(rw_card_input_e input);
bool wRWCardOutput(rw_card_output_e output);
bool wRWPrintTemperature(unsigned char value);
bool wRWContrast(unsigned char value);
bool wRWPrintSpeed(unsigned char value);
bool wRWErasingTemperature(unsigned char value);
bool wRWSerialStart();
bool wRWSetCardSurface();
bool wRWImageData(const unsigned char* data, int length);
bool wRWEraseImageData(const unsigned char* data, int length);
bool wRWCardOut();
bool wRWEnter();
bool wRWLeave();

// Send-then-acknowledge: with ack set, one reply of at most 8 bytes is read
// after the command went out; its content is not examined.
bool wrFeedCard(bool ack, send_card_type_e cardType);
bool wrSetYMC(uint16_t x, uint16_t y, uint16_t width, uint16_t height, dpi_mode_e mode, bool ack);
bool wrSetK(uint16_t x, uint16_t y, uint16_t width, uint16_t height, dpi_mode_e mode, bool ack);
bool wrSetO(uint16_t x, uint16_t y, uint16_t width, uint16_t height, dpi_mode_e mode, bool ack);
bool wrColor(const char* name, uint16_t width, uint16_t height, uint16_t top, rbn_type_e rbnType,
             const unsigned char* data, unsigned long dataSize, bool ack, print_type_e printType,
             print_side_type_e sideType);
bool wrReverseCard(bool ack);
bool wrOutCard(bool ack);
bool wrTransfer(bool ack);
bool wrCardType(card_type_e cardType, unsigned char mode, bool ack);
bool wrRWEnter(bool ack);
bool wrRWLeave(bool ack);

#endif
