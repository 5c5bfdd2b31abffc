// Byte layouts of the printer commands and the command buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Cmd.h"
#include "common.h"
#include "kvpl.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Converts a command to a byte vector for comparison. An empty Cmd yields an empty vector without
// touching Data(), which the null-name test shows is null for an empty command.
Bytes ToBytes(const Cmd& cmd)
{
    if (cmd.IsEmpty())
        return Bytes();
    return Bytes(cmd.Data(), cmd.Data() + cmd.GetLen());
}

// Joins the pieces in the order given, so each expected layout can be written as head, fields and
// zero padding.
Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Supplies n zero bytes, used for the unused tail of fixed-size commands and for the 5000-byte
// fill check.
Bytes Zeros(size_t n)
{
    return Bytes(n, 0x00);
}

// One table row. what names the case in failures and in the generated test name, build makes the
// command afresh for each run, and expected is the full wire image the command must equal.
struct Layout {
    const char* what;
    Cmd (*build)();
    Bytes expected;
};

// gtest calls this to print a parameter, so failures show the description instead of a raw dump of
// the struct.
void PrintTo(const Layout& c, std::ostream* os)
{
    *os << c.what;
}

class CommandLayout : public ::testing::TestWithParam<Layout> {};

// Compares the whole buffer, so a wrong length fails as surely as a wrong byte.
TEST_P(CommandLayout, MatchesWireBytes)
{
    const Layout& c = GetParam();
    EXPECT_EQ(ToBytes(c.build()), c.expected) << c.what;
}

// Bytes 2 to 7 shared by the four card-movement commands and the card-type command. Byte 4 holds
// 8, the count of bytes after the 8-byte head, which matches the Zeros(8) or 8-byte field that
// follows in each row.
const Bytes CARD_HEAD_TAIL = {0x00, 0x00, 0x08, 0x00, 0x00, 0x00};

// The feed type 0x105 keeps only its low byte, 0x05, in byte 2. Area commands write x, y, width
// and height as little-endian 16-bit values from byte 8, so 640 becomes 0x80 0x02, and the DPI
// mode lands in byte 17. In the RW rows an enum value outside the known set leaves the name or
// letter field zero, while the frame and the closing 0x0D stay.
INSTANTIATE_TEST_SUITE_P(
    All, CommandLayout,
    ::testing::Values(
        Layout{"feed card", [] { return kvplMakeFeedCard(SEND_CARD_DEFAULT); },
               Concat({{0x1B, 0x50}, CARD_HEAD_TAIL, Zeros(8)})},
        Layout{"feed card type in byte 2", [] { return kvplMakeFeedCard(static_cast<send_card_type_e>(0x105)); },
               Concat({{0x1B, 0x50, 0x05, 0x00, 0x08, 0x00, 0x00, 0x00}, Zeros(8)})},
        Layout{"reverse card", [] { return kvplMakeReverseCard(); },
               Concat({{0x1B, 0x52}, CARD_HEAD_TAIL, Zeros(8)})},
        Layout{"out card", [] { return kvplMakeOutCard(); },
               Concat({{0x1B, 0x45}, CARD_HEAD_TAIL, Zeros(8)})},
        Layout{"transfer", [] { return kvplMakeTransfer(); },
               Concat({{0x1B, 0x54}, CARD_HEAD_TAIL, Zeros(8)})},
        Layout{"card type at bytes 10 and 13",
               [] { return kvplMakeCardType(static_cast<card_type_e>(7), 1); },
               Concat({{0x1B, 0x80}, CARD_HEAD_TAIL, {0x00, 0x00, 0x07, 0x00, 0x00, 0x01, 0x00, 0x00}})},
        Layout{"set K area", [] { return kvplMakeSetK(10, 20, 640, 1016, DPI_MODE_Y4); },
               Concat({{0x1B, 0x4D, 0x00, 0x00, 0x18, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x14, 0x00,
                        0x80, 0x02, 0xF8, 0x03, 0x00, 0x04},
                       Zeros(14)})},
        Layout{"set YMC area", [] { return kvplMakeSetYMC(0x0102, 0, 656, 1016, DPI_MODE_Y2); },
               Concat({{0x1B, 0x43, 0x00, 0x00, 0x18, 0x00, 0x00, 0x00, 0x02, 0x01, 0x00, 0x00,
                        0x90, 0x02, 0xF8, 0x03, 0x00, 0x02},
                       Zeros(14)})},
        Layout{"set overlay area", [] { return kvplMakeSetO(0, 0, 656, 1016, DPI_MODE_BASE); },
               Concat({{0x1B, 0x4B, 0x00, 0x00, 0x18, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                        0x90, 0x02, 0xF8, 0x03, 0x00, 0x01},
                       Zeros(14)})},
        Layout{"Cyan panel header",
               [] {
                   // Bytes 4 to 7 count the 24 bytes after the head plus the panel data: 656 ×
                   // 1016 = 666496, plus 24 is 666520, or 0x000A2B98, stored as 98 2B 0A 00. After
                   // the 8-byte name and a 0xFF come width 656 (90 02), height 1016 (F8 03), the
                   // ribbon byte, the print type and top.
                   return kvplMakeSendYMCHead("Cyan", 656, 1016, 656UL * 1016UL, 0, RBN_YMCKO,
                                              PRINT_TYPE_DEFAULT, PRINT_SIDE_DEFAULT);
               },
               Concat({{0x1B, 0x44, 0x00, 0x00, 0x98, 0x2B, 0x0A, 0x00},
                       {0x43, 0x79, 0x61, 0x6E, 0x00, 0x00, 0x00, 0x00},
                       {0xFF, 0x90, 0x02, 0xF8, 0x03, 0x04, 0x00, 0x00, 0x00},
                       Zeros(7)})},
        Layout{"OverCort fills the name field, top and side type placed",
               [] {
                   // A name of exactly 8 characters fills the field with no terminator. Side type
                   // 1 goes to byte 2, width 0x0201 and top 0x0A0B appear low byte first, and
                   // print type 9 sits just before top. Data size 0 leaves the count at 24, or
                   // 0x18.
                   return kvplMakeSendYMCHead("OverCort", 0x0201, 3, 0, 0x0A0B, RBN_YMCKO_HALF,
                                              static_cast<print_type_e>(9),
                                              static_cast<print_side_type_e>(1));
               },
               Concat({{0x1B, 0x44, 0x01, 0x00, 0x18, 0x00, 0x00, 0x00},
                       {'O', 'v', 'e', 'r', 'C', 'o', 'r', 't'},
                       {0xFF, 0x01, 0x02, 0x03, 0x00, 0x0D, 0x09, 0x0B, 0x0A},
                       Zeros(7)})},
        Layout{"long panel name cut to 8",
               [] {
                   // An 11-character name keeps only its first 8 bytes. Data size 1 makes the
                   // count 25, or 0x19, and with zero width, height and top every byte after the
                   // 0xFF is zero.
                   return kvplMakeSendYMCHead("WrBitMapXYZ", 0, 0, 1, 0, RBN_YMCK,
                                              PRINT_TYPE_DEFAULT, PRINT_SIDE_DEFAULT);
               },
               Concat({{0x1B, 0x44, 0x00, 0x00, 0x19, 0x00, 0x00, 0x00},
                       {'W', 'r', 'B', 'i', 't', 'M', 'a', 'p'},
                       {0xFF},
                       Zeros(15)})},
        Layout{"RW card type mblack", [] { return kvplMakeRWCardType(RW_CARD_MBLACK); },
               {0x1B, 0x50, 0x72, 0x77, 0x3B, 0x6D, 0x62, 0x6C, 0x61, 0x63, 0x6B, 0x00, 0x00,
                0x00, 0x00, 0x0D}},
        Layout{"RW card type rblack", [] { return kvplMakeRWCardType(RW_CARD_RBLACK); },
               {0x1B, 0x50, 0x72, 0x77, 0x3B, 0x72, 0x62, 0x6C, 0x61, 0x63, 0x6B, 0x00, 0x00,
                0x00, 0x00, 0x0D}},
        Layout{"RW card type custom1", [] { return kvplMakeRWCardType(RW_CARD_CUSTOM1); },
               {0x1B, 0x50, 0x72, 0x77, 0x3B, 'c', 'u', 's', 't', 'o', 'm', '1', 0x00, 0x00,
                0x00, 0x0D}},
        Layout{"RW card type custom2", [] { return kvplMakeRWCardType(RW_CARD_CUSTOM2); },
               {0x1B, 0x50, 0x72, 0x77, 0x3B, 'c', 'u', 's', 't', 'o', 'm', '2', 0x00, 0x00,
                0x00, 0x0D}},
        Layout{"RW card type out of range",
               [] { return kvplMakeRWCardType(static_cast<rw_card_type_e>(6)); },
               Concat({{0x1B, 0x50, 0x72, 0x77, 0x3B}, Zeros(10), {0x0D}})},
        Layout{"RW card type mblue", [] { return kvplMakeRWCardType(RW_CARD_MBLUE); },
               {0x1B, 0x50, 0x72, 0x77, 0x3B, 0x6D, 0x62, 0x6C, 0x75, 0x65, 0x00, 0x00, 0x00,
                0x00, 0x00, 0x0D}},
        Layout{"RW card type custom3", [] { return kvplMakeRWCardType(RW_CARD_CUSTOM3); },
               {0x1B, 0x50, 0x72, 0x77, 0x3B, 'c', 'u', 's', 't', 'o', 'm', '3', 0x00, 0x00,
                0x00, 0x0D}},
        Layout{"RW card input F", [] { return kvplMakeRWCardInput(RW_INPUT_F); },
               {0x1B, 0x50, 0x6D, 0x69, 0x3B, 0x46, 0x0D}},
        Layout{"RW card input M", [] { return kvplMakeRWCardInput(RW_INPUT_M); },
               {0x1B, 0x50, 0x6D, 0x69, 0x3B, 0x4D, 0x0D}},
        Layout{"RW card input B", [] { return kvplMakeRWCardInput(RW_INPUT_B); },
               {0x1B, 0x50, 0x6D, 0x69, 0x3B, 0x42, 0x0D}},
        Layout{"RW card input out of range",
               [] { return kvplMakeRWCardInput(static_cast<rw_card_input_e>(3)); },
               {0x1B, 0x50, 0x6D, 0x69, 0x3B, 0x00, 0x0D}},
        Layout{"RW card output a", [] { return kvplMakeRWCardOutput(RW_OUTPUT_A); },
               {0x1B, 0x50, 0x6D, 0x65, 0x3B, 0x61, 0x0D}},
        Layout{"RW card output m", [] { return kvplMakeRWCardOutput(RW_OUTPUT_M); },
               {0x1B, 0x50, 0x6D, 0x65, 0x3B, 0x6D, 0x0D}},
        Layout{"RW card output out of range",
               [] { return kvplMakeRWCardOutput(static_cast<rw_card_output_e>(2)); },
               {0x1B, 0x50, 0x6D, 0x65, 0x3B, 0x00, 0x0D}},
        Layout{"print temperature 10", [] { return kvplMakePrintTemperature(10); },
               {0x1B, 0x50, 0x6C, 0x3B, 0x6B, 0x3B, 0x3D, 0x3B, 0x31, 0x30, 0x0D}},
        Layout{"print speed 7", [] { return kvplMakePrintSpeed(7); },
               {0x1B, 0x50, 0x73, 0x3B, 0x6B, 0x3B, 0x3D, 0x3B, 0x37, 0x0D}},
        Layout{"contrast 0", [] { return kvplMakeContrast(0); },
               {0x1B, 0x50, 0x63, 0x3B, 0x6B, 0x3B, 0x3D, 0x3B, 0x30, 0x0D}},
        Layout{"erasing temperature 15", [] { return kvplMakeErasingTemperature(15); },
               {0x1B, 0x50, 0x63, 0x3B, 0x65, 0x3B, 0x3D, 0x3B, 0x31, 0x35, 0x0D}}),
    [](const ::testing::TestParamInfo<Layout>& info) {
        // gtest accepts only letters, digits and underscores in test names, so every other
        // character of what becomes '_', and "feed card" gives "feed_card". The cast keeps
        // negative char values away from isalnum.
        std::string name;
        for (const char* p = info.param.what; *p; ++p)
            name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

// All four setting builders share the digit rule. Values 0 to 20 are written in decimal, while 21
// and 255 both come out as "10".
TEST(CommandLayout, SettingDigits)
{
    struct Case {
        unsigned char value;
        Bytes digits;
    };
    const Case cases[] = {{0, {'0'}},       {9, {'9'}},       {10, {'1', '0'}}, {19, {'1', '9'}},
                          {20, {'2', '0'}}, {21, {'1', '0'}}, {255, {'1', '0'}}};
    // Holding the builders as function pointers lets every value in cases be checked against each
    // builder with the same expectations.
    Cmd (*const builders[])(unsigned char) = {kvplMakePrintTemperature, kvplMakeContrast,
                                              kvplMakePrintSpeed, kvplMakeErasingTemperature};
    for (const Case& c : cases) {
        for (auto build : builders) {
            Bytes got = ToBytes(build(c.value));
            // The command is an 8-byte prefix, then the digits, then a closing 0x0D. For 10 that
            // is 8 + 2 + 1 = 11 bytes, as in the print temperature row.
            ASSERT_EQ(got.size(), 9 + c.digits.size()) << int(c.value);
            EXPECT_EQ(Bytes(got.begin() + 8, got.end() - 1), c.digits) << int(c.value);
            EXPECT_EQ(got.back(), 0x0D) << int(c.value);
        }
    }
}

// kvplMachineSetting writes the digits into a caller buffer starting at index 8 and returns the
// index just after the last digit.
TEST(CommandLayout, MachineSettingReturnsNextIndex)
{
    unsigned char buf[12] = {0};
    EXPECT_EQ(kvplMachineSetting(buf, 9), 9);
    EXPECT_EQ(buf[8], '9');
    // Only one digit was written for 9, so the zero-filled buffer still holds 0 at index 9.
    EXPECT_EQ(buf[9], 0);
    // 200 is outside 0 to 20 and is written as the two digits "10", so the returned index is 10.
    EXPECT_EQ(kvplMachineSetting(buf, 200), 10);
    EXPECT_EQ(buf[8], '1');
    EXPECT_EQ(buf[9], '0');
    // A null buffer returns 0 and writes nothing.
    EXPECT_EQ(kvplMachineSetting(nullptr, 5), 0);
    kvplMakeRect(nullptr, 1, 2, 3, 4);  // must not crash
}

// A null panel name makes kvplMakeSendYMCHead return an empty command, with null data and zero
// length, in place of a header.
TEST(CommandLayout, NullPanelNameGivesEmptyCommand)
{
    Cmd cmd = kvplMakeSendYMCHead(nullptr, 1, 1, 1, 0, RBN_YMCK, PRINT_TYPE_DEFAULT,
                                  PRINT_SIDE_DEFAULT);
    EXPECT_TRUE(cmd.IsEmpty());
    EXPECT_EQ(cmd.GetLen(), 0);
    EXPECT_EQ(cmd.Data(), nullptr);
}

TEST(CmdBuffer, SizesAndZeroFill)
{
    // Zero and negative sizes both give an empty buffer with a null pointer. The pointer is
    // checked here through the conversion operator as well as through Data().
    for (int size : {-5, 0}) {
        Cmd cmd(size);
        EXPECT_TRUE(cmd.IsEmpty());
        EXPECT_EQ(cmd.GetLen(), 0);
        EXPECT_EQ(static_cast<unsigned char*>(cmd), nullptr);
    }
    Cmd one(1);
    ASSERT_FALSE(one.IsEmpty());
    EXPECT_EQ(one.GetLen(), 1);
    // A large size is zero-filled across the whole buffer.
    Cmd big(5000);
    ASSERT_EQ(big.GetLen(), 5000);
    EXPECT_EQ(ToBytes(big), Zeros(5000));
}

// operator[] never reaches outside the buffer. An index at or past the length writes the last
// byte, and a negative index writes the first.
TEST(CmdBuffer, IndexClampsToFirstAndLastByte)
{
    Cmd cmd(7);
    // For a 7-byte buffer, index 7 is one past the end and lands on byte 6.
    cmd[7] = 0xA1;
    EXPECT_EQ(cmd.Data()[6], 0xA1);
    cmd[100] = 0xA2;
    EXPECT_EQ(cmd.Data()[6], 0xA2);
    cmd[-1] = 0xB1;
    EXPECT_EQ(cmd.Data()[0], 0xB1);
    cmd[3] = 0xC3;
    // Only bytes 0, 3 and 6 changed; the other four remain zero from construction.
    EXPECT_EQ(ToBytes(cmd), (Bytes{0xB1, 0, 0, 0xC3, 0, 0, 0xA2}));
}

// The source lives on the heap and is deleted partway through, which shows that the copy owns its
// own bytes and does more than compare equal.
TEST(CmdBuffer, CopyIsIndependent)
{
    Cmd* src = new Cmd(kvplMakeOutCard());
    Cmd copy(*src);
    ASSERT_NE(copy.Data(), src->Data());
    EXPECT_EQ(ToBytes(copy), ToBytes(*src));
    (*src)[8] = 0x55;
    // Byte 8 of the out-card command is zero, so an unchanged 0x00 here means the write to the
    // source did not reach the copy.
    EXPECT_EQ(copy[8], 0x00);
    delete src;
    EXPECT_EQ(ToBytes(copy), ToBytes(kvplMakeOutCard()));

    Cmd assigned(3);
    // Assignment replaces the 3-byte buffer with its own copy of the 16-byte command, so changing
    // copy afterwards leaves assigned as it was.
    assigned = copy;
    copy[0] = 0x00;
    EXPECT_EQ(ToBytes(assigned), ToBytes(kvplMakeOutCard()));

    Cmd empty(0);
    Cmd emptyCopy(empty);
    EXPECT_TRUE(emptyCopy.IsEmpty());
    // Assigning an empty command empties a non-empty one and sets its length to zero.
    assigned = empty;
    EXPECT_TRUE(assigned.IsEmpty());
    EXPECT_EQ(assigned.GetLen(), 0);
}

// ByteToUint reads big-endian, with the first byte as the most significant.
TEST(Common, ByteToUint)
{
    const unsigned char word[] = {0x4D, 0x00, 0x0A, 0x01, 0xFF};
    const unsigned char pair[] = {0x12, 0x34};
    EXPECT_EQ(ByteToUint(word, 4), 0x4D000A01u);
    // At most four bytes are used, so the fifth byte, 0xFF, is ignored.
    EXPECT_EQ(ByteToUint(word, 5), 0x4D000A01u);
    EXPECT_EQ(ByteToUint(pair, 2), 0x1234u);
    EXPECT_EQ(ByteToUint(word, 1), 0x4Du);
    // A length of zero or below yields 0.
    EXPECT_EQ(ByteToUint(word, 0), 0u);
    EXPECT_EQ(ByteToUint(word, -3), 0u);
}

// freeMem frees the memory and sets the caller's pointer to null. A second call on the same
// pointer and a null pointer-to-pointer are both accepted.
TEST(Common, FreeMem)
{
    unsigned char* p = static_cast<unsigned char*>(malloc(16));
    freeMem(&p);
    EXPECT_EQ(p, nullptr);
    freeMem(&p);
    EXPECT_EQ(p, nullptr);
    freeMem(nullptr);
}

}  // namespace
