// The printer models and what the filter knows of each: the code that
// selects it, its data folder, the card's size in dots and the row order of
// its planes on the wire.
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

// Row order on the wire. A page holds raster line 0, the card's top row, as
// memory row 0; a BMP file holds its bottom row first; a panel sends its
// window's rows in memory order, the window counted from the card's top.
// Where a model's planes go out bottom row first (the G470C's, the DA6900's
// colour planes), the page is reversed before it is split and a window's
// rows are counted from the plane's end. Top row first: the V580's planes and
// the rewritable panels of the G470RW and the DA6900.
struct PrinterModel {
    int code;
    const char* dataFolder;  // mask bitmaps and colour profiles; null for none
    CardDots card;
    bool topRowFirst;  // the planes go out top row first, as the page holds them
};

inline constexpr PrinterModel PRINTER_MODELS[] = {
    {MODEL_G470C, "/opt/korvan/card470_driver/bin/", CARD_300_DPI, false},
    {MODEL_G470RW, "/opt/korvan/g470rw_driver/bin/", CARD_G470RW, true},
    {MODEL_V580, "/opt/korvan/card580_driver/bin/", CARD_600_DPI, true},
    {MODEL_DA6900, "/opt/korvan/card6900_driver/bin/", CARD_300_DPI, false},
};

// Any other code: the G470C's card and row order, and no data folder.
inline constexpr PrinterModel OTHER_MODEL = {0, nullptr, CARD_300_DPI, false};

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

// Which memory row of the model's planes is the card's top row: row 0 where
// true, the last row where false. Every choice of row order asks this.
constexpr bool TopRowFirst(int code)
{
    return ModelOf(code).topRowFirst;
}

// The grey level that brings a resized two-level picture back to two levels
// (the black plane, the rewritable erase masks): what lies below it becomes
// the lower level. It lies well below the middle grey.
constexpr unsigned char TWO_LEVEL_THRESHOLD = 55;

#endif
