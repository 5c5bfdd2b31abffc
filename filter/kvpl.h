// Builders of the Korvan printer commands, and the enumerations whose
// values travel inside them. Only the low byte of an enumeration value is
// written; the enumerations are int-based, so that any value read from a
// job is a value of its type. Building a command sends nothing.
#ifndef KV_KVPL_H
#define KV_KVPL_H

#include <cstdint>

#include "Cmd.h"

enum dpi_mode_e : int {
    DPI_MODE_XY2 = 0,   // 600 x 600 dpi
    DPI_MODE_BASE = 1,  // 300 x 300 dpi (also 300 x 900 mono)
    DPI_MODE_Y2 = 2,    // 300 x 600 dpi
    DPI_MODE_Y4 = 4,    // 300 x 1200 dpi, K area only
};

enum rbn_type_e : int {
    RBN_YMCK = 0,
    RBN_YMCK_HALF = 2,
    RBN_YMCKO = 4,
    RBN_K_ONLY = 10,
    RBN_YMCKO_HALF = 13,
};

enum print_type_e : int {
    PRINT_TYPE_DEFAULT = 0,
};

enum print_side_type_e : int {
    PRINT_SIDE_DEFAULT = 0,
};

enum card_type_e : int {
    CARD_TYPE_DEFAULT = 0,
};

enum send_card_type_e : int {
    SEND_CARD_DEFAULT = 0,
};

enum rw_card_type_e : int {
    RW_CARD_MBLACK = 0,
    RW_CARD_MBLUE = 1,
    RW_CARD_RBLACK = 2,
    RW_CARD_CUSTOM1 = 3,
    RW_CARD_CUSTOM2 = 4,
    RW_CARD_CUSTOM3 = 5,
};

enum rw_card_input_e : int {
    RW_INPUT_F = 0,
    RW_INPUT_M = 1,
    RW_INPUT_B = 2,
};

enum rw_card_output_e : int {
    RW_OUTPUT_A = 0,
    RW_OUTPUT_M = 1,
};

// Binary card commands, 16 bytes each.
Cmd kvplMakeFeedCard(send_card_type_e cardType);
Cmd kvplMakeReverseCard();
Cmd kvplMakeOutCard();
Cmd kvplMakeTransfer();
Cmd kvplMakeCardType(card_type_e cardType, unsigned char mode);

// Panel-area commands, 32 bytes each.
Cmd kvplMakeSetYMC(uint16_t x, uint16_t y, uint16_t width, uint16_t height, dpi_mode_e mode);
Cmd kvplMakeSetK(uint16_t x, uint16_t y, uint16_t width, uint16_t height, dpi_mode_e mode);
Cmd kvplMakeSetO(uint16_t x, uint16_t y, uint16_t width, uint16_t height, dpi_mode_e mode);

// The 32-byte header of a panel whose dataSize bytes follow it; empty when
// name is null. The name is cut to 8 characters, with no terminator at 8.
Cmd kvplMakeSendYMCHead(const char* name, uint16_t width, uint16_t height, unsigned long dataSize,
                        uint16_t top, rbn_type_e rbnType, print_type_e printType,
                        print_side_type_e sideType);

// Rewritable-card text commands, ended by CR.
Cmd kvplMakeRWCardType(rw_card_type_e type);
Cmd kvplMakeRWCardInput(rw_card_input_e input);
Cmd kvplMakeRWCardOutput(rw_card_output_e output);
Cmd kvplMakePrintTemperature(unsigned char value);
Cmd kvplMakeContrast(unsigned char value);
Cmd kvplMakePrintSpeed(unsigned char value);
Cmd kvplMakeErasingTemperature(unsigned char value);

// Writes x, y, width, height as 16-bit little-endian numbers at dest[0..7].
void kvplMakeRect(unsigned char* dest, uint16_t x, uint16_t y, uint16_t width, uint16_t height);

// Writes the decimal form of a setting value at dest[8] (and dest[9]):
// 0..9 one digit, 10..20 two digits, anything above as "10". Returns the
// index after the last digit, or 0 when dest is null.
int kvplMachineSetting(unsigned char* dest, unsigned char value);

#endif
