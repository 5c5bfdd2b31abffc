// Mask bitmaps as the settings tool writes them: 1 bit a dot, 1016 x 648
// dots at 300 dpi, the card in landscape as seen on its printed side, black
// marking the area (the area to erase, or where black may be printed).
#ifndef KV_DATA_MASKS_H
#define KV_DATA_MASKS_H

#include <cstdint>
#include <string>
#include <vector>

// An area in millimetres from the left and the top edge of an ID-1 card
// (85.60 x 53.98 mm), as seen on the printed side.
struct CardArea {
    double left, top, right, bottom;
};

// Past the card's edges on every side: the whole picture.
constexpr double kBeyond = 1000.0;
constexpr CardArea kWholePicture = {-kBeyond, -kBeyond, kBeyond, kBeyond};

// Contact chip module at the ISO 7816-2 position: the contact field
// (10.25-19.87 mm from the left, 19.23-28.55 mm from the top) with the
// module plate and a margin, 2.5 mm on each side.
constexpr CardArea kIsoChip = {7.75, 16.73, 22.37, 31.05};

// The same module at the older AFNOR position, higher on the card.
constexpr CardArea kAfnorChip = {7.75, 5.73, 22.37, 20.05};

// Magnetic stripe (ISO/IEC 7811): along the top edge down to 15.82 mm,
// with a margin of 1 mm, across the whole card.
constexpr CardArea kMagneticStripe = {-kBeyond, -kBeyond, kBeyond, 16.82};

// The rewritable layer of the hybrid cards: a band 30 mm high across the
// middle of the card, 12 to 42 mm from the top edge.
constexpr CardArea kRewritableBand = {-kBeyond, 12.0, kBeyond, 42.0};

class CardMask {
public:
    static constexpr int kWidth = 1016;
    static constexpr int kHeight = 648;

    explicit CardMask(bool black) : m_black(kWidth * kHeight, black) {}

    // Paints the dots whose centres lie inside the area.
    void Paint(const CardArea& area, bool black);

    // A 1-bit BMP, palette entry 0 black and entry 1 white.
    bool Save(const std::string& path) const;

private:
    std::vector<bool> m_black;  // row 0 is the top of the picture
};

#endif
