/*
 * Turns card areas in millimetres into dot masks and saves them as 1-bit BMP files. Paint maps
 * each dot's centre back to card millimetres, using the scale and the bleed that centres the card
 * on the larger picture. Save packs the rows into scan lines, bottom row first.
 */
#include "masks.h"

#include <FreeImage.h>

#include <cmath>

namespace {

constexpr double kDotsPerMm = 300.0 / 25.4;
constexpr double kCardWidth = 85.60;
constexpr double kCardHeight = 53.98;
// The card lies centred on the picture, which is a little larger.
constexpr double kLeftBleed = (CardMask::kWidth - kCardWidth * kDotsPerMm) / 2;
// Top bleed: (648 - 53.98 × 11.811) / 2 ≈ 5.2 dots; the left one works out to about 2.5.
constexpr double kTopBleed = (CardMask::kHeight - kCardHeight * kDotsPerMm) / 2;

}  // namespace

void CardMask::Paint(const CardArea& area, bool black)
{
    for (int v = 0; v < kHeight; ++v) {
        // Dot centres are tested against half-open edges, so two areas that touch never share a
        // dot.
        const double y = (v + 0.5 - kTopBleed) / kDotsPerMm;
        if (y < area.top || y >= area.bottom) continue;
        for (int u = 0; u < kWidth; ++u) {
            const double x = (u + 0.5 - kLeftBleed) / kDotsPerMm;
            if (x >= area.left && x < area.right) m_black[v * kWidth + u] = black;
        }
    }
}

bool CardMask::Save(const std::string& path) const
{
    FIBITMAP* dib = FreeImage_Allocate(kWidth, kHeight, 1, 0, 0, 0);
    if (dib == nullptr) return false;
    RGBQUAD* palette = FreeImage_GetPalette(dib);
    palette[0] = {0, 0, 0, 0};
    palette[1] = {255, 255, 255, 0};
    // 11.811 dots/mm × 1000 rounds to 11811 dots per metre.
    FreeImage_SetDotsPerMeterX(dib, static_cast<unsigned>(std::lround(kDotsPerMm * 1000)));
    FreeImage_SetDotsPerMeterY(dib, static_cast<unsigned>(std::lround(kDotsPerMm * 1000)));
    for (int v = 0; v < kHeight; ++v) {
        // The image library keeps the bottom row of the picture first.
        BYTE* row = FreeImage_GetScanLine(dib, kHeight - 1 - v);
        // A set bit selects palette entry 1 (white); the leftmost dot of each byte is its most
        // significant bit.
        for (int u = 0; u < kWidth; ++u)
            if (!m_black[v * kWidth + u]) row[u >> 3] |= static_cast<BYTE>(0x80 >> (u & 7));
    }
    bool ok = FreeImage_Save(FIF_BMP, dib, path.c_str(), BMP_DEFAULT) != FALSE;
    FreeImage_Unload(dib);
    return ok;
}
