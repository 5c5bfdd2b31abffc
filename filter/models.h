// The printer models and what the filter knows of each: the code that
// selects it, its data folder and the card's size in dots.
#ifndef KV_MODELS_H
#define KV_MODELS_H

// Model codes: the PPD's *cupsModelNumber. The job settings read any other
// number as the G470C's.
constexpr int MODEL_G470C = 470;
constexpr int MODEL_G470RW = 471;
constexpr int MODEL_V580 = 580;
constexpr int MODEL_DA6900 = 6900;

// The card in dots: width x height for each whole step of resolution, in
// dots per inch (a 300 x 600 dpi panel of a 300-dpi card is 656 x 2032).
struct CardDots {
    unsigned step;
    unsigned width;
    unsigned height;
};

// The G470C's and the DA6900's card; the overlay panel has this size
// whatever the resolution of the other panels.
constexpr CardDots CARD_300_DPI = {300, 656, 1016};
// The G470RW's rewritable panel.
constexpr CardDots CARD_G470RW = {300, 648, 1016};
// The V580's card.
constexpr CardDots CARD_600_DPI = {600, 1324, 2112};

struct PrinterModel {
    int code;
    const char* dataFolder;  // mask bitmaps and colour profiles; null for none
    CardDots card;
};

inline constexpr PrinterModel PRINTER_MODELS[] = {
    {MODEL_G470C, "/opt/korvan/card470_driver/bin/", CARD_300_DPI},
    {MODEL_G470RW, "/opt/korvan/g470rw_driver/bin/", CARD_G470RW},
    {MODEL_V580, "/opt/korvan/card580_driver/bin/", CARD_600_DPI},
    {MODEL_DA6900, "/opt/korvan/card6900_driver/bin/", CARD_300_DPI},
};

// Any other code: the G470C's card, and no data folder.
inline constexpr PrinterModel OTHER_MODEL = {0, nullptr, CARD_300_DPI};

constexpr const PrinterModel& ModelOf(int code)
{
    for (const PrinterModel& m : PRINTER_MODELS)
        if (m.code == code) return m;
    return OTHER_MODEL;
}

constexpr bool IsModelCode(int code)
{
    return &ModelOf(code) != &OTHER_MODEL;
}

#endif
