// Card previews from small hand-made command streams: which sides a stream
// makes, where each panel lands, and the exact colour of the dots.
#include "kvemu.h"
#include "test_bytes.h"

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/stat.h>

using namespace kvtest;

namespace {

using Rgb = std::array<int, 3>;
const Rgb kWhite{255, 255, 255};

std::vector<kvemu::SidePreview> previews(const Bytes& stream, int model) {
    kvemu::Decoder d(model);
    d.feed(stream);
    d.finish();
    return kvemu::cardPreviews(d.commands(), model);
}

Rgb at(const kvemu::RgbPicture& p, int x, int y) {
    const uint8_t* v = p.rgb.data() + (size_t(y) * size_t(p.width) + size_t(x)) * 3;
    return {v[0], v[1], v[2]};
}

// An 8-bit ink panel of `rows` rows, w dots wide; ink(x, row) with row 0 the
// band's top. Colour panels of every model but the V580 go bottom row first.
Bytes inkRows(unsigned w, unsigned rows, bool bottomFirst, const std::function<uint8_t(unsigned, unsigned)>& ink) {
    Bytes b(size_t(w) * rows);
    for (unsigned r = 0; r < rows; ++r) {
        unsigned wireRow = bottomFirst ? rows - 1 - r : r;
        for (unsigned x = 0; x < w; ++x) b[size_t(wireRow) * w + x] = ink(x, r);
    }
    return b;
}

Bytes flat(unsigned w, unsigned rows, uint8_t v, bool bottomFirst = true) {
    return inkRows(w, rows, bottomFirst, [v](unsigned, unsigned) { return v; });
}

// A 1-bit bitmap of 1016 rows, w dots wide, with the dots of `on` set.
Bytes bits(unsigned w, const std::function<bool(unsigned, unsigned)>& on) {
    const unsigned bpr = (w + 7) / 8;
    Bytes b(size_t(bpr) * 1016, 0);
    for (unsigned y = 0; y < 1016; ++y)
        for (unsigned x = 0; x < w; ++x)
            if (on(x, y)) b[size_t(y) * bpr + x / 8] |= uint8_t(0x80 >> (x % 8));
    return b;
}

TEST(Preview, ColourPanelsRecombineAtTheirWindowRowsWithBlackOnTop) {
    // Card rows 100..103: cyan 200, magenta 50 on the left half only, yellow
    // 10; the black band of rows 102..103 is full ink on columns 0..9 and
    // half ink (128) on columns 10..19.
    Bytes stream = cat({card(0x50), setArea(0x43, 0, 100, 656, 4, 1),
                        panel("Yellow", 656, 4, 100, 4, flat(656, 4, 10)),
                        panel("Magenta", 656, 4, 100, 4,
                              inkRows(656, 4, true, [](unsigned x, unsigned) { return x < 328 ? 50 : 0; })),
                        panel("Cyan", 656, 4, 100, 4, flat(656, 4, 200)), setArea(0x4D, 0, 102, 656, 2, 1),
                        panel("Black", 656, 2, 102, 4,
                              inkRows(656, 2, true, [](unsigned x, unsigned) { return x < 10 ? 255 : x < 20 ? 128 : 0; })),
                        setArea(0x4B, 0, 0, 656, 1016, 1), panel("OverCort", 656, 1016, 0, 4, flat(656, 1016, 200)),
                        card(0x45)});
    auto p = previews(stream, kvemu::MODEL_G470C);
    ASSERT_EQ(p.size(), 1u);
    const kvemu::RgbPicture& pic = p[0].picture;
    ASSERT_EQ(pic.width, 656);
    ASSERT_EQ(pic.height, 1016);
    EXPECT_EQ(at(pic, 0, 99), kWhite);  // the overlay does not show
    EXPECT_EQ(at(pic, 400, 100), (Rgb{55, 255, 245}));
    EXPECT_EQ(at(pic, 100, 101), (Rgb{55, 205, 245}));
    EXPECT_EQ(at(pic, 5, 102), (Rgb{0, 0, 0}));
    // 55 * 127 / 255 = 27.4, 205 * 127 / 255 = 102.1, 245 * 127 / 255 = 122.0
    EXPECT_EQ(at(pic, 15, 103), (Rgb{27, 102, 122}));
    EXPECT_EQ(at(pic, 25, 103), (Rgb{55, 205, 245}));
    EXPECT_EQ(at(pic, 655, 104), kWhite);
}

TEST(Preview, CardsStartAtFeedTurnAtReverseAndEndAtOut) {
    // Card 1: a cyan dot row on the front, a black one on the back; card 2
    // blank; a panel after the last OUT starts card 3.
    Bytes stream = cat({card(0x50), panel("Cyan", 656, 1, 0, 0, flat(656, 1, 255)), card(0x52),
                        panel("Black", 656, 1, 1015, 0, flat(656, 1, 255)), card(0x45), statusRequest(),
                        card(0x50), card(0x45), panel("Magenta", 656, 1, 5, 0, flat(656, 1, 255))});
    auto p = previews(stream, kvemu::MODEL_G470C);
    ASSERT_EQ(p.size(), 4u);
    const char* names[] = {"preview-card1-front.png", "preview-card1-back.png", "preview-card2-front.png",
                           "preview-card3-front.png"};
    for (size_t i = 0; i < p.size(); ++i) EXPECT_EQ(p[i].fileName(), names[i]);
    EXPECT_EQ(at(p[0].picture, 3, 0), (Rgb{0, 255, 255}));
    EXPECT_EQ(at(p[0].picture, 3, 1015), kWhite);
    EXPECT_EQ(at(p[1].picture, 3, 0), kWhite);
    EXPECT_EQ(at(p[1].picture, 3, 1015), (Rgb{0, 0, 0}));
    for (int y : {0, 500, 1015}) EXPECT_EQ(at(p[2].picture, 300, y), kWhite);
    EXPECT_EQ(at(p[3].picture, 3, 5), (Rgb{255, 0, 255}));
}

TEST(Preview, FinerRowsAreAveragedDownToTheCard) {
    // Colour at 300 x 600 (dpi mode 2): panel rows 40..43 are card rows
    // 20..21. Black at 300 x 1200 (mode 4): panel rows 0..7 are card rows 0..1.
    Bytes stream = cat({card(0x50), setArea(0x43, 0, 40, 656, 4, 2),
                        panel("Cyan", 656, 4, 40, 0,
                              inkRows(656, 4, true, [](unsigned, unsigned r) { return uint8_t(r * 60); })),
                        setArea(0x4D, 0, 0, 656, 8, 4),
                        panel("Black", 656, 8, 0, 0,
                              inkRows(656, 8, true, [](unsigned, unsigned r) { return r < 5 ? 255 : 0; })),
                        card(0x45)});
    auto p = previews(stream, kvemu::MODEL_G470C);
    ASSERT_EQ(p.size(), 1u);
    const kvemu::RgbPicture& pic = p[0].picture;
    EXPECT_EQ(at(pic, 7, 20), (Rgb{225, 255, 255}));  // ink (0 + 60) / 2
    EXPECT_EQ(at(pic, 7, 21), (Rgb{105, 255, 255}));  // ink (120 + 180) / 2
    EXPECT_EQ(at(pic, 7, 22), kWhite);
    EXPECT_EQ(at(pic, 7, 0), (Rgb{0, 0, 0}));        // 4 of 4 rows inked: ink 255
    EXPECT_EQ(at(pic, 7, 1), (Rgb{191, 191, 191}));  // 1 of 4: ink 64
    EXPECT_EQ(at(pic, 7, 2), kWhite);
}

TEST(Preview, V580PanelsComeTopRowFirstOnItsLargerCard) {
    Bytes stream = cat({card(0x50), card(0x80),
                        panel("Yellow", 1324, 2, 2110, 4,
                              inkRows(1324, 2, false, [](unsigned, unsigned r) { return r == 0 ? 255 : 0; })),
                        card(0x54), card(0x45), card(0x80)});
    auto p = previews(stream, kvemu::MODEL_V580);
    ASSERT_EQ(p.size(), 1u);
    ASSERT_EQ(p[0].picture.width, 1324);
    ASSERT_EQ(p[0].picture.height, 2112);
    EXPECT_EQ(at(p[0].picture, 1323, 2110), (Rgb{255, 255, 0}));
    EXPECT_EQ(at(p[0].picture, 1323, 2111), kWhite);
}

TEST(Preview, RewritableCardsShowTheirImageDots) {
    // G470RW: a card per settings block, image dots in the top-left 8 x 2
    // corner, the erase data (all ones) not shown.
    auto corner = [](unsigned x, unsigned y) { return x < 8 && y < 2; };
    Bytes rwCard = cat({text("\x1BPl;k;=;10\r"), text("\x1BSs\r"), text("\x1B" "Db;k;2;\r"), bits(648, corner),
                        text("\x1B" "Db;o;2;\r"), bits(648, [](unsigned, unsigned) { return true; }),
                        text("\x1BSe\r")});
    auto p = previews(cat({rwCard, rwCard}), kvemu::MODEL_G470RW);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[1].fileName(), "preview-card2-front.png");
    ASSERT_EQ(p[0].picture.width, 648);
    EXPECT_EQ(at(p[0].picture, 7, 1), (Rgb{0, 0, 0}));
    EXPECT_EQ(at(p[0].picture, 8, 1), kWhite);
    EXPECT_EQ(at(p[0].picture, 7, 2), kWhite);

    // DA6900: colour and rewritable parts of one side, the dots on top.
    Bytes rwEnter{0x1C, 0x77, 0x81, 0, 8, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0};
    Bytes rwLeave = rwEnter;
    rwLeave[8] = 2;
    Bytes hybrid = cat({card(0x50), setArea(0x43, 0, 0, 656, 1016, 1),
                        panel("Magenta", 656, 1016, 0, 4, flat(656, 1016, 100)), rwEnter, text("\x1BPs;k;=;7\r"),
                        rwLeave, panel("WrBitMap", 656, 1016, 0, 0, bits(656, [](unsigned x, unsigned) { return x == 655; })),
                        panel("ErBitMap", 656, 1016, 0, 0, bits(656, [](unsigned, unsigned) { return true; })),
                        card(0x45)});
    p = previews(hybrid, kvemu::MODEL_DA6900);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(at(p[0].picture, 654, 1015), (Rgb{255, 155, 255}));
    EXPECT_EQ(at(p[0].picture, 655, 1015), (Rgb{0, 0, 0}));
    EXPECT_EQ(at(p[0].picture, 655, 0), (Rgb{0, 0, 0}));
}

TEST(Preview, SaveResultWritesOnePngPerSide) {
    char tmpl[] = "/tmp/kvemu-preview-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    kvemu::Decoder d(kvemu::MODEL_G470C);
    d.feed(cat({card(0x50), panel("Cyan", 656, 1, 3, 0, flat(656, 1, 255)), card(0x52), card(0x45)}));
    d.finish();
    kvemu::Result r;
    r.commands = d.commands();
    ASSERT_TRUE(kvemu::saveResult(r, dir));

    FIBITMAP* front = FreeImage_Load(FIF_PNG, (dir + "/preview-card1-front.png").c_str(), 0);
    ASSERT_NE(front, nullptr);
    EXPECT_EQ(FreeImage_GetWidth(front), 656u);
    EXPECT_EQ(FreeImage_GetHeight(front), 1016u);
    RGBQUAD c{};
    ASSERT_TRUE(FreeImage_GetPixelColor(front, 10, 1016 - 1 - 3, &c));  // bottom row first
    EXPECT_EQ((Rgb{c.rgbRed, c.rgbGreen, c.rgbBlue}), (Rgb{0, 255, 255}));
    ASSERT_TRUE(FreeImage_GetPixelColor(front, 10, 1016 - 1 - 4, &c));
    EXPECT_EQ((Rgb{c.rgbRed, c.rgbGreen, c.rgbBlue}), kWhite);
    FreeImage_Unload(front);
    struct stat st {};
    EXPECT_EQ(stat((dir + "/preview-card1-back.png").c_str(), &st), 0);
    EXPECT_NE(stat((dir + "/preview-card2-front.png").c_str(), &st), 0);
    EXPECT_EQ(system(("rm -rf '" + dir + "'").c_str()), 0);
}

}  // namespace
