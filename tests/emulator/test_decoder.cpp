// The emulator's decoder: every command family, chunking, damaged streams,
// and panels as PNG pictures.
#include "kvemu.h"
#include "test_bytes.h"

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace kvtest;

namespace {

// Feeds the whole stream in one call; finish() turns any bytes left over into a TRUNCATED line,
// and the transcript is one newline-ended line per command.
std::string decodeAll(const Bytes& b, int model = kvemu::MODEL_G470C) {
    kvemu::Decoder d(model);
    d.feed(b);
    d.finish();
    return d.transcript();
}

// line is the expected transcript line without its newline; what labels a failed check.
struct Case {
    const char* what;
    Bytes bytes;
    const char* line;
};

TEST(Decoder, EveryCommandFamily) {
    // Byte 13 of the 0x80 command is reported as mode.
    Bytes cardType = card(0x80);
    cardType[13] = 1;
    // The setting text is 10 bytes, zero-filled to 15, then the CR makes 16; the zeros do not
    // become part of the type name.
    Bytes mblue = text("\x1BPrw;mblue");
    mblue.resize(15, 0);
    mblue.push_back(0x0D);
    // In the set K bytes, 0x0A 00 is x=10, 0x14 00 is y=20, 0x80 02 is w=640, 0xF8 03 is h=1016,
    // and byte 17 is the dpi mode. The setting cases expect value= only for one or two digits up
    // to 20 with no leading zero, and the raw digits quoted otherwise; unmatched ESC text is
    // quoted with non-printing bytes escaped.
    const Case cases[] = {
        {"feed", card(0x50), "FEED type=0"},
        {"reverse", card(0x52), "REVERSE"},
        {"out", {0x1B, 0x45, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "OUT"},
        {"transfer", card(0x54), "TRANSFER"},
        {"card type", cardType, "CARDTYPE type=0 mode=1"},
        {"set K example",
         {0x1B, 0x4D, 0, 0, 0x18, 0, 0, 0, 0x0A, 0, 0x14, 0, 0x80, 0x02, 0xF8, 0x03, 0, 4,
          0,    0,    0, 0, 0,    0, 0, 0, 0,    0, 0,    0, 0,    0},
         "SETK x=10 y=20 w=640 h=1016 dpi=4"},
        {"set YMC", setArea(0x43, 0, 100, 656, 508, 2), "SETYMC x=0 y=100 w=656 h=508 dpi=2"},
        {"set O", setArea(0x4B, 0, 0, 656, 1016, 1), "SETO x=0 y=0 w=656 h=1016 dpi=1"},
        {"status", statusRequest(), "STATUS"},
        {"rw enter", {0x1C, 0x77, 0x81, 0, 8, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0}, "RWENTER"},
        {"rw leave", {0x1C, 0x77, 0x81, 0, 8, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}, "RWLEAVE"},
        {"rw card type", mblue, "RWCARDTYPE type=mblue"},
        {"rw input", text("\x1BPmi;M\r"), "RWINPUT input=M"},
        {"rw output", text("\x1BPme;a\r"), "RWOUTPUT output=a"},
        {"rw input bad letter", {0x1B, 'P', 'm', 'i', ';', 0, 0x0D}, "RWINPUT input=0x00"},
        {"print temperature", text("\x1BPl;k;=;10\r"), "RWPRINTTEMP value=10"},
        {"contrast", text("\x1BPc;k;=;9\r"), "RWCONTRAST value=9"},
        {"print speed", text("\x1BPs;k;=;7\r"), "RWSPEED value=7"},
        {"erasing temperature", text("\x1BPc;e;=;20\r"), "RWERASETEMP value=20"},
        {"setting not digits", text("\x1BPs;k;=;123\r"), "RWSPEED digits=\"123\""},
        {"setting above 20", text("\x1BPs;k;=;21\r"), "RWSPEED digits=\"21\""},
        {"setting with a leading zero", text("\x1BPl;k;=;05\r"), "RWPRINTTEMP digits=\"05\""},
        {"serial start", text("\x1BSs\r"), "RWSERIALSTART"},
        {"card surface", text("\x1BSr\r"), "RWSURFACE"},
        {"rw card out", text("\x1BSe\r"), "RWCARDOUT"},
        {"other text", text("\x1BPq;x\r"), "TEXT \"\\x1BPq;x\\x0D\""},
    };
    // Each case is decoded alone and must give exactly one line.
    for (const Case& c : cases) {
        EXPECT_EQ(decodeAll(c.bytes), std::string(c.line) + "\n") << c.what;
    }
}

TEST(Decoder, PanelHeaderAndPayload) {
    Bytes data(656 * 1016);
    // i * 7 wraps modulo 256, so a dropped or shifted payload byte changes the comparison.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
    Bytes cyan = panel("Cyan", 656, 1016, 0, 4, data);
    // The header of the worked example, byte for byte.
    const Bytes head = {0x1B, 0x44, 0, 0, 0x98, 0x2B, 0x0A, 0,    0x43, 0x79, 0x61, 0x6E, 0, 0, 0, 0,
                        0xFF, 0x90, 0x02, 0xF8, 0x03, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Bytes 4..7 hold 666496 + 24 = 666520 = 0x0A2B98; 0x90 0x02 is 656 and 0xF8 0x03 is 1016.
    ASSERT_EQ(Bytes(cyan.begin(), cyan.begin() + 32), head);

    // OverCort fills all 8 name bytes, leaving no zero after the name.
    Bytes over = panel("OverCort", 656, 1016, 0, 4, Bytes(656 * 1016, 200));
    kvemu::Decoder d;
    d.feed(cat({cyan, over}));
    d.finish();
    ASSERT_EQ(d.commands().size(), 2u);
    EXPECT_EQ(d.commands()[0].line(), "PANEL name=Cyan side=0 w=656 h=1016 rbn=4 ptype=0 top=0 bytes=666496");
    EXPECT_EQ(d.commands()[0].payload, data);
    EXPECT_EQ(d.commands()[1].field("name"), "OverCort");
    // Offsets count from the stream start: the second panel begins right after the first, at 32 +
    // 666496.
    EXPECT_EQ(d.commands()[1].offset, cyan.size());

    // Without payloads: the same commands, no data kept.
    kvemu::Decoder lean;
    // Payload data is dropped, but the decoded fields and the transcript stay the same.
    lean.setKeepPayloads(false);
    lean.feed(cat({cyan, over}));
    lean.finish();
    EXPECT_EQ(lean.transcript(), d.transcript());
    EXPECT_TRUE(lean.commands()[0].payload.empty());
}

// A whole G470RW-like job and a colour job, fed in many chunkings, give
// the same transcript as fed at once.
TEST(Decoder, ChunkingDoesNotMatter) {
    // 82296 = 648 / 8 * 1016, one 1-bit image at the G470RW raw size; the erase data is all ones.
    Bytes rwImage(82296, 0x0F), rwErase(82296, 0xFF);
    // The literal is split after "\x1B" because "\x1BD" would be read as one hex escape.
    Bytes job = cat({card(0x50), setArea(0x43, 0, 0, 656, 1016, 1),
                     panel("Yellow", 656, 10, 3, 0, Bytes(6560, 1)), text("\x1BPl;k;=;5\r"),
                     text("\x1B" "Db;k;2;\r"), rwImage, text("\x1B" "Db;o;2;\r"), rwErase,
                     statusRequest(), {0x01, 0x02}, card(0x45), text("\x1BSe\r")});
    const std::string whole = decodeAll(job, kvemu::MODEL_G470RW);
    EXPECT_NE(whole.find("RWIMAGE bytes=82296\nRWERASE bytes=82296\n"), std::string::npos) << whole;
    // The two stray bytes become one UNKNOWN line, and the OUT after them still decodes.
    EXPECT_NE(whole.find("UNKNOWN bytes=2 hex=01 02\nOUT\n"), std::string::npos) << whole;

    // A fixed seed keeps the random chunk sizes the same on every run; chunk 0 picks 1..5000 bytes
    // per feed.
    srand(7);
    for (size_t chunk : {size_t(1), size_t(3), size_t(7), size_t(4096), size_t(0)}) {
        kvemu::Decoder d(kvemu::MODEL_G470RW);
        for (size_t at = 0; at < job.size();) {
            size_t n = chunk ? chunk : size_t(1 + rand() % 5000);
            // The last piece is cut to what is left.
            n = std::min(n, job.size() - at);
            d.feed(job.data() + at, n);
            at += n;
        }
        d.finish();
        EXPECT_EQ(d.transcript(), whole) << "chunk " << chunk;
    }
}

TEST(Decoder, RawDataSizeByModelOrCaller) {
    Bytes img = cat({text("\x1B" "Db;k;2;\r"), Bytes(83312, 0)});
    // The DA6900 takes 83312 = 656 / 8 * 1016 bytes of raw data after the same command.
    EXPECT_EQ(decodeAll(img, kvemu::MODEL_DA6900), "RWIMAGE bytes=83312\n");
    kvemu::Decoder d(kvemu::MODEL_G470RW);
    // Overrides the model's size, so exactly 100 bytes are taken and the REVERSE after them
    // decodes.
    d.setRawDataSize(100);
    d.feed(cat({text("\x1B" "Db;o;2;\r"), Bytes(100, 0xAA), card(0x52)}));
    d.finish();
    EXPECT_EQ(d.transcript(), "RWERASE bytes=100\nREVERSE\n");
}

TEST(Decoder, TruncatedStreams) {
    Bytes p = panel("Black", 656, 100, 0, 10, Bytes(65600, 0));
    // need is the whole command size once it is known: 32 + 65600 = 65632 for the panel, 8 while
    // only a header has begun, 9 + 82296 = 82305 for the image; a lone ESC and unterminated text
    // give no need.
    const Case cases[] = {
        {"inside panel data", Bytes(p.begin(), p.begin() + 1000),
         "TRUNCATED name=PANEL have=1000 need=65632"},
        {"inside a header", Bytes(p.begin(), p.begin() + 5), "TRUNCATED name=? have=5 need=8"},
        {"lone ESC", {0x1B}, "TRUNCATED name=? have=1"},
        {"text without CR", text("\x1BPl;k;=;1"), "TRUNCATED name=TEXT have=9"},
        {"image data cut", cat({text("\x1B" "Db;k;2;\r"), Bytes(500, 0)}),
         "TRUNCATED name=RWIMAGE have=509 need=82305"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decodeAll(c.bytes, kvemu::MODEL_G470RW), std::string(c.line) + "\n") << c.what;
    }
    Bytes feed = card(0x50);
    // The complete REVERSE before the cut still decodes; the cut FEED reports 12 of its 16 bytes.
    EXPECT_EQ(decodeAll(cat({card(0x52), Bytes(feed.begin(), feed.begin() + 12)})),
              "REVERSE\nTRUNCATED name=FEED have=12 need=16\n");
}

TEST(Decoder, UnknownAndDamagedBytes) {
    Bytes feedLen = card(0x50);
    // A length of 9 still decodes as FEED, with the odd len reported.
    feedLen[4] = 9;
    Bytes outDirty = card(0x45);
    outDirty[9] = 5;
    // Reserved bytes that are not zero are listed by index, in ascending order.
    outDirty[3] = 1;
    Bytes mark = panel("Cyan", 4, 1, 0, 0, Bytes(4, 0));
    // Byte 16 is 0xFF in a well-formed panel; any other value is reported as mark.
    mark[16] = 0;
    // With a length of 0x7FFFFFFF the decoder does not wait for the data: all 9 bytes are reported
    // as UNKNOWN.
    Bytes hugeLen = {0x1B, 0x44, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 0x41};
    const Case cases[] = {
        {"garbage", {0x00, 0xFF, 0x41}, "UNKNOWN bytes=3 hex=00 FF 41"},
        {"unknown code", {0x1B, 0x99, 0, 0, 0, 0, 0, 0}, "UNKNOWN bytes=8 hex=1B 99 00 00 00 00 00 00"},
        {"wrong length field", feedLen, "FEED type=0 len=9"},
        {"non-zero reserved bytes", outDirty, "OUT nonzero=3,9"},
        {"panel mark", mark, "PANEL name=Cyan side=0 w=4 h=1 rbn=0 ptype=0 top=0 bytes=4 mark=0x00"},
        {"absurd panel length", hugeLen, "UNKNOWN bytes=9 hex=1B 44 00 00 FF FF FF 7F 41"},
    };
    for (const Case& c : cases) EXPECT_EQ(decodeAll(c.bytes), std::string(c.line) + "\n") << c.what;

    // Decoding goes on after the damage.
    EXPECT_EQ(decodeAll(cat({{0x07, 0x07}, card(0x52), {0x1B, 0x99}, card(0x45)})),
              "UNKNOWN bytes=2 hex=07 07\nREVERSE\nUNKNOWN bytes=2 hex=1B 99\nOUT\n");
}

// Reads a PNG back as grey values, row 0 on top.
bool loadGrey(const std::string& path, int& w, int& h, std::vector<uint8_t>& px) {
    // FreeImage keeps scan lines bottom-up, so picture row y is read from scan line h - 1 - y. The
    // pixels are copied even when the image is not 8-bit grey, but the result is then false.
    FIBITMAP* b = FreeImage_Load(FIF_PNG, path.c_str(), 0);
    if (!b) return false;
    w = int(FreeImage_GetWidth(b));
    h = int(FreeImage_GetHeight(b));
    bool grey = FreeImage_GetBPP(b) == 8 && FreeImage_GetColorType(b) == FIC_MINISBLACK;
    px.resize(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        memcpy(&px[size_t(y) * size_t(w)], FreeImage_GetScanLine(b, h - 1 - y), size_t(w));
    FreeImage_Unload(b);
    return grey;
}

// Each test gets a fresh directory from mkdtemp, removed with rm -rf afterwards; (void)! discards
// the result of system.
class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kvemu-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { (void)!system(("rm -rf '" + dir + "'").c_str()); }
    std::string dir;
};

using Panels = TempDir;

TEST_F(Panels, SavedAsGreyPngsUprightAtTheirSize) {
    // An 8-bit black panel of 6 x 3 dots, bottom row first on the wire: the
    // last row sent is the card's top row.
    Bytes k = {0, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0, 0,  255, 128, 0, 0, 0, 0};
    // A G470RW image: 648 x 1016 at 1 bit, row 0 on top, MSB leftmost.
    Bytes img(82296, 0);
    img[0] = 0xC0;  // the two leftmost dots of row 0
    // Grey is 255 - ink: ink 255 gives 0, 128 gives 127, 0 gives 255. In the 1-bit image a set bit
    // is a black dot, and px[648] is the first dot of row 1.
    kvemu::Decoder d(kvemu::MODEL_G470RW);
    d.feed(cat({panel("Black", 6, 3, 0, 10, k), text("\x1B" "Db;k;2;\r"), img}));
    d.finish();
    // Files are numbered from 001 in stream order and named after the panel, with the raw image
    // named RWIMAGE.
    std::vector<std::string> names = d.savePanels(dir);
    ASSERT_EQ(names, (std::vector<std::string>{"001-Black.png", "002-RWIMAGE.png"}));

    int w = 0, h = 0;
    std::vector<uint8_t> px;
    ASSERT_TRUE(loadGrey(dir + "/001-Black.png", w, h, px));
    EXPECT_EQ(w, 6);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(px[0], 0);      // full ink: black, on the top row
    EXPECT_EQ(px[1], 127);
    EXPECT_EQ(px[2], 255);
    EXPECT_EQ(px[6 * 2], 255);  // the first row sent is at the bottom

    ASSERT_TRUE(loadGrey(dir + "/002-RWIMAGE.png", w, h, px));
    EXPECT_EQ(w, 648);
    EXPECT_EQ(h, 1016);
    EXPECT_EQ(px[0], 0);
    EXPECT_EQ(px[1], 0);
    EXPECT_EQ(px[2], 255);
    EXPECT_EQ(px[648], 255);
}

// V580 rows keep their wire order, so 255 255 0 0 stays top row first as grey 0 0 255 255. The
// Cyan panel has 3 bytes for 4 x 2 = 8 dots, so no picture is made.
TEST(Pictures, V580PanelsKeepTheirRowOrderAndBadSizesAreRefused) {
    kvemu::Decoder d(kvemu::MODEL_V580);
    d.feed(cat({panel("Black", 2, 2, 0, 10, {255, 255, 0, 0}), panel("Cyan", 4, 2, 0, 0, {1, 2, 3})}));
    d.finish();
    kvemu::Picture pic;
    ASSERT_TRUE(kvemu::panelPicture(d.commands()[0], kvemu::MODEL_V580, pic));
    EXPECT_EQ(pic.grey, (std::vector<uint8_t>{0, 0, 255, 255}));
    EXPECT_FALSE(kvemu::panelPicture(d.commands()[1], kvemu::MODEL_V580, pic));
}

}  // namespace
