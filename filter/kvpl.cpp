/*
 * Builds the printer's command byte sequences as Cmd objects for the caller to send. Binary
 * commands, 16 or 32 bytes, get their header from kvplInitCmdHead: ESC at byte 0, a code at byte 1
 * and the little-endian body length at 4..7. MakeCardCmd and MakeSetArea then fill their bodies
 * for each code. Text commands start with ESC 'P' and end with CR; MakeSetting and MakeChoice put
 * them together. Each builder checks IsEmpty before writing and otherwise returns the Cmd
 * unfilled.
 */
#include "kvpl.h"

#include <cstring>

namespace {

const unsigned char ESC = 0x1B;
const unsigned char CR = 0x0D;

// Indexed by the rw_card_type_e value, so the order must follow that enumeration's values 0 to 5;
// the longest name, 7 bytes, ends at byte 11 of the 16-byte command.
const char* const RW_CARD_NAMES[] = {"mblack", "mblue", "rblack", "custom1", "custom2", "custom3"};

void PutLE16(unsigned char* p, uint16_t v)
{
    // Low byte first: 0x0290 is written as 0x90, 0x02.
    p[0] = static_cast<unsigned char>(v & 0xFF);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void PutLE32(unsigned char* p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v & 0xFF);
    p[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
    p[2] = static_cast<unsigned char>((v >> 16) & 0xFF);
    p[3] = static_cast<unsigned char>(v >> 24);
}

// ESC lead byte and the body length (everything after the 8-byte header).
void kvplInitCmdHead(Cmd& cmd)
{
    // A command without room for the 8-byte header is left as it is.
    if (cmd.IsEmpty() || cmd.GetLen() < 8)
        return;
    cmd[0] = ESC;
    // The length excludes the header: 8 for a 16-byte command, 24 for a 32-byte one.
    PutLE32(cmd.Data() + 4, static_cast<uint32_t>(cmd.GetLen() - 8));
}

Cmd MakeCardCmd(unsigned char code)
{
    Cmd cmd(16);
    if (cmd.IsEmpty())
        return cmd;
    // Callers write their fields into bytes 2..15 after this header.
    kvplInitCmdHead(cmd);
    cmd[1] = code;
    return cmd;
}

Cmd MakeSetArea(unsigned char code, uint16_t x, uint16_t y, uint16_t width, uint16_t height,
                dpi_mode_e mode)
{
    Cmd cmd(32);
    if (cmd.IsEmpty())
        return cmd;
    kvplInitCmdHead(cmd);
    cmd[1] = code;
    kvplMakeRect(cmd.Data() + 8, x, y, width, height);
    // Only the low byte of the mode is written, right after the rectangle at bytes 8..15;
    // DPI_MODE_Y4, for example, writes 4.
    cmd[17] = static_cast<unsigned char>(mode & 0xFF);
    return cmd;
}

// ESC P <letter> ; <letter> ; = ; <digits> CR
Cmd MakeSetting(const char prefix[8], unsigned char value)
{
    // The size follows the digit count from kvplMachineSetting: one digit for 0..9, two for
    // anything larger, including values above 20, which are written as "10".
    Cmd cmd(value <= 9 ? 10 : 11);
    if (cmd.IsEmpty())
        return cmd;
    // Each prefix holds exactly 8 characters, so its terminating zero is not copied.
    memcpy(cmd.Data(), prefix, 8);
    kvplMachineSetting(cmd.Data(), value);
    cmd[cmd.GetLen()] = CR;
    return cmd;
}

// ESC P m <letter> ; <choice> CR
Cmd MakeChoice(unsigned char letter, unsigned char choice)
{
    Cmd cmd(7);
    if (cmd.IsEmpty())
        return cmd;
    const unsigned char head[5] = {ESC, 'P', 'm', letter, ';'};
    memcpy(cmd.Data(), head, sizeof head);
    // The choice byte follows the 5-byte head at index 5.
    cmd[5] = choice;
    cmd[cmd.GetLen()] = CR;
    return cmd;
}

}  // namespace

void kvplMakeRect(unsigned char* dest, uint16_t x, uint16_t y, uint16_t width, uint16_t height)
{
    if (dest == nullptr)
        return;
    PutLE16(dest, x);
    PutLE16(dest + 2, y);
    PutLE16(dest + 4, width);
    PutLE16(dest + 6, height);
}

int kvplMachineSetting(unsigned char* dest, unsigned char value)
{
    if (dest == nullptr)
        return 0;
    if (value <= 9) {
        dest[8] = static_cast<unsigned char>('0' + value);
        return 9;
    }
    // 15 gives '1', '5' and returns 10; 25 is first turned into 10 and written as "10".
    if (value > 20)
        value = 10;
    dest[8] = static_cast<unsigned char>('0' + value / 10);
    dest[9] = static_cast<unsigned char>('0' + value % 10);
    return 10;
}

Cmd kvplMakeFeedCard(send_card_type_e cardType)
{
    Cmd cmd = MakeCardCmd(0x50);
    if (!cmd.IsEmpty())
        cmd[2] = static_cast<unsigned char>(cardType & 0xFF);
    return cmd;
}

Cmd kvplMakeReverseCard()
{
    return MakeCardCmd(0x52);
}

Cmd kvplMakeOutCard()
{
    return MakeCardCmd(0x45);
}

Cmd kvplMakeTransfer()
{
    return MakeCardCmd(0x54);
}

Cmd kvplMakeCardType(card_type_e cardType, unsigned char mode)
{
    Cmd cmd = MakeCardCmd(0x80);
    if (!cmd.IsEmpty()) {
        // Card type goes at byte 10 and mode at byte 13; the other body bytes are not written
        // here.
        cmd[10] = static_cast<unsigned char>(cardType & 0xFF);
        cmd[13] = mode;
    }
    return cmd;
}

Cmd kvplMakeSetYMC(uint16_t x, uint16_t y, uint16_t width, uint16_t height, dpi_mode_e mode)
{
    return MakeSetArea(0x43, x, y, width, height, mode);
}

Cmd kvplMakeSetK(uint16_t x, uint16_t y, uint16_t width, uint16_t height, dpi_mode_e mode)
{
    return MakeSetArea(0x4D, x, y, width, height, mode);
}

Cmd kvplMakeSetO(uint16_t x, uint16_t y, uint16_t width, uint16_t height, dpi_mode_e mode)
{
    return MakeSetArea(0x4B, x, y, width, height, mode);
}

Cmd kvplMakeSendYMCHead(const char* name, uint16_t width, uint16_t height, unsigned long dataSize,
                        uint16_t top, rbn_type_e rbnType, print_type_e printType,
                        print_side_type_e sideType)
{
    if (name == nullptr)
        return Cmd(0);
    Cmd cmd(32);
    if (cmd.IsEmpty())
        return cmd;
    kvplInitCmdHead(cmd);
    unsigned char* p = cmd.Data();
    p[1] = 0x44;
    p[2] = static_cast<unsigned char>(sideType & 0xFF);
    // This overwrites the body length of 24 that kvplInitCmdHead wrote, so that it also counts the
    // panel data after the header: a dataSize of 1000 gives 1024.
    PutLE32(p + 4, static_cast<uint32_t>(dataSize + 24));
    // Copies at most 8 characters, stopping early at the name's terminator.
    for (int i = 0; i < 8 && name[i] != '\0'; ++i)
        p[8 + i] = static_cast<unsigned char>(name[i]);
    // Byte 16 is fixed at 0xFF; width and height follow, unaligned, at 17 and 19.
    p[16] = 0xFF;
    PutLE16(p + 17, width);
    PutLE16(p + 19, height);
    p[21] = static_cast<unsigned char>(rbnType & 0xFF);
    p[22] = static_cast<unsigned char>(printType & 0xFF);
    PutLE16(p + 23, top);
    return cmd;
}

Cmd kvplMakeRWCardType(rw_card_type_e type)
{
    Cmd cmd(16);
    if (cmd.IsEmpty())
        return cmd;
    const unsigned char head[5] = {ESC, 'P', 'r', 'w', ';'};
    memcpy(cmd.Data(), head, sizeof head);
    // No caller passes a type outside the table; such a type sends no name.
    int index = static_cast<int>(type);
    if (index >= 0 && index < static_cast<int>(sizeof RW_CARD_NAMES / sizeof RW_CARD_NAMES[0])) {
        const char* name = RW_CARD_NAMES[index];
        memcpy(cmd.Data() + 5, name, strlen(name));
    }
    cmd[cmd.GetLen()] = CR;
    return cmd;
}

Cmd kvplMakeRWCardInput(rw_card_input_e input)
{
    // An input value that no case matches leaves 0 as the choice byte; the same holds for outputs
    // below.
    unsigned char letter = 0x00;
    switch (input) {
    case RW_INPUT_F: letter = 'F'; break;
    case RW_INPUT_M: letter = 'M'; break;
    case RW_INPUT_B: letter = 'B'; break;
    }
    return MakeChoice('i', letter);
}

Cmd kvplMakeRWCardOutput(rw_card_output_e output)
{
    unsigned char letter = 0x00;
    switch (output) {
    case RW_OUTPUT_A: letter = 'a'; break;
    case RW_OUTPUT_M: letter = 'm'; break;
    }
    return MakeChoice('e', letter);
}

Cmd kvplMakePrintTemperature(unsigned char value)
{
    // The four settings differ only in their 8-byte prefix; the value is encoded the same way in
    // each.
    return MakeSetting("\x1BPl;k;=;", value);
}

Cmd kvplMakeContrast(unsigned char value)
{
    return MakeSetting("\x1BPc;k;=;", value);
}

Cmd kvplMakePrintSpeed(unsigned char value)
{
    return MakeSetting("\x1BPs;k;=;", value);
}

Cmd kvplMakeErasingTemperature(unsigned char value)
{
    return MakeSetting("\x1BPc;e;=;", value);
}
