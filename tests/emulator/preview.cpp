// Card previews: the panels of each card side recombined into one picture.
#include "kvemu.h"
#include "kvemu_internal.h"

#include <FreeImage.h>

namespace kvemu {

namespace {

// LAYERS is the number of layers and sizes each side's ink vector.
enum Layer { CYAN, MAGENTA, YELLOW, BLACK, RWDOTS, LAYERS };

// The layer a command's picture goes into, or -1 for one that does not show.
int layerOf(const Command& c) {
    // RWIMAGE dots share the RWDOTS layer with WrBitMap panels. RWERASE falls to -1 and is not
    // shown.
    if (c.name == "RWIMAGE") return RWDOTS;
    if (c.name != "PANEL") return -1;
    const std::string n = c.field("name");
    if (n == "Cyan") return CYAN;
    if (n == "Magenta") return MAGENTA;
    if (n == "Yellow") return YELLOW;
    if (n == "Black") return BLACK;
    if (n == "WrBitMap") return RWDOTS;
    return -1;  // OverCort, ErBitMap
}

// Any of these commands opens a new card when no card is open (see cardPreviews).
bool opensCard(const std::string& name) {
    static const char* const names[] = {"RWCARDTYPE", "RWINPUT", "RWOUTPUT", "RWPRINTTEMP",
                                        "RWCONTRAST", "RWSPEED", "RWERASETEMP",
                                        "RWSERIALSTART", "RWSURFACE", "REVERSE"};
    for (const char* n : names)
        if (name == n) return true;
    return false;
}

// Rows down the card per panel row: the dpi mode of an area command.
int rowsPerCardRow(long dpiMode) { return dpiMode == 2 ? 2 : dpiMode == 4 ? 4 : 1; }

// Each ink layer holds m_w*m_h levels, where 0 is no ink and 255 is full ink.
struct Side {
    int card = 0, side = 0;
    std::vector<std::vector<uint8_t>> ink;  // per layer, width * height
};

// Collects ink per card side. openCard and turn append a Side, and panel always draws into the
// last one. A panel therefore needs some side opened before it, which cardPreviews ensures. The
// area() settings and the size persist across cards.
class Composer {
public:
    // The card size is 656x1016 by default, 1324x2112 for MODEL_V580, and 648x1016 for
    // MODEL_G470RW.
    explicit Composer(int model) {
        if (model == MODEL_V580) {
            m_w = 1324;
            m_h = 2112;
        } else if (model == MODEL_G470RW) {
            m_w = 648;
        }
    }

    // Cards are numbered from 1, and each starts on its front side (0).
    void openCard() {
        ++m_cards;
        startSide(0);
    }
    // The card's sides are kept. Only the open flag drops, so the next opening command starts a
    // new card.
    void closeCard() { m_open = false; }
    bool open() const { return m_open; }
    // Appends a back side for the current card number. Every call adds one more side.
    void turn() { startSide(1); }

    // The dpi mode of SETYMC applies to the cyan, magenta and yellow layers, and that of SETK to
    // black. Each stays in force until the next such command.
    void area(const Command& c) {
        int rows = rowsPerCardRow(c.num("dpi", 1));
        if (c.name == "SETYMC") m_colourRows = rows;
        if (c.name == "SETK") m_blackRows = rows;
    }

    void panel(const Command& c, int layer, int model) {
        Picture pic;
        if (!panelPicture(c, model, pic)) return;
        // per is how many panel rows make one card row. RW dots always map one to one.
        const int per = layer == BLACK ? m_blackRows : layer == RWDOTS ? 1 : m_colourRows;
        const long top = c.num("top", 0);
        // A wider panel is cropped to the card. A narrower one leaves the columns to its right at
        // zero ink.
        const int w = pic.width < m_w ? pic.width : m_w;
        std::vector<uint8_t>& ink = m_sides.back().ink[size_t(layer)];
        // Sum the panel rows that fall on each card row, then average them.
        std::vector<unsigned> sum(static_cast<size_t>(w));
        long row = -1;
        unsigned count = 0;
        // Writes the rounded mean of the rows gathered for one card row. Rows outside the card are
        // dropped. For example, with per=2, inks 255 and 0 give (255+1)/2 = 128.
        auto flush = [&]() {
            if (count == 0 || row < 0 || row >= m_h) return;
            for (int x = 0; x < w; ++x)
                ink[size_t(row) * size_t(m_w) + size_t(x)] = uint8_t((sum[size_t(x)] + count / 2) / count);
        };
        for (int y = 0; y < pic.height; ++y) {
            // top is counted in panel rows. For example, top=3 and per=2 put y=0 on card row 1.
            long cardRow = (top + y) / per;
            if (cardRow != row) {
                flush();
                row = cardRow;
                count = 0;
                sum.assign(size_t(w), 0);
            }
            const uint8_t* grey = pic.grey.data() + size_t(y) * size_t(pic.width);
            // Grey is turned back into ink before averaging.
            for (int x = 0; x < w; ++x) sum[size_t(x)] += 255u - grey[x];
            ++count;
        }
        flush();
    }

    // Cyan, magenta and yellow subtract from red, green and blue. Black and RW dots then scale all
    // three channels by (255-ink)/255, rounded. For example, cyan 255 with black 128 gives red 0
    // and green/blue (255*127+127)/255 = 127.
    std::vector<SidePreview> result() const {
        std::vector<SidePreview> out;
        const size_t n = size_t(m_w) * size_t(m_h);
        for (const Side& s : m_sides) {
            SidePreview p;
            p.card = s.card;
            p.side = s.side;
            p.picture.width = m_w;
            p.picture.height = m_h;
            p.picture.rgb.resize(n * 3);
            for (size_t i = 0; i < n; ++i) {
                unsigned rgb[3] = {255u - s.ink[CYAN][i], 255u - s.ink[MAGENTA][i],
                                   255u - s.ink[YELLOW][i]};
                for (int layer : {BLACK, RWDOTS})
                    for (unsigned& v : rgb) v = (v * (255u - s.ink[size_t(layer)][i]) + 127) / 255;
                for (int k = 0; k < 3; ++k) p.picture.rgb[i * 3 + size_t(k)] = uint8_t(rgb[k]);
            }
            out.push_back(std::move(p));
        }
        return out;
    }

private:
    void startSide(int side) {
        Side s;
        s.card = m_cards;
        s.side = side;
        // Every new side starts with all layers at zero ink.
        s.ink.assign(LAYERS, std::vector<uint8_t>(size_t(m_w) * size_t(m_h), 0));
        m_sides.push_back(std::move(s));
        m_open = true;
    }

    int m_w = 656, m_h = 1016;
    int m_cards = 0;
    bool m_open = false;
    int m_colourRows = 1, m_blackRows = 1;
    std::vector<Side> m_sides;
};

// Returns an empty vector on a bad size or a failed allocation. Channels are placed at the image
// library's FI_RGBA_ positions, so the PNG keeps the given red, green and blue.
std::vector<uint8_t> encodeRgbPng(const RgbPicture& pic) {
    if (pic.width <= 0 || pic.height <= 0 ||
        pic.rgb.size() != size_t(pic.width) * size_t(pic.height) * 3)
        return {};
    FIBITMAP* bmp = FreeImage_Allocate(pic.width, pic.height, 24);
    if (!bmp) return {};
    // The image library keeps the bottom row first, and its own byte order.
    for (int y = 0; y < pic.height; ++y) {
        BYTE* line = FreeImage_GetScanLine(bmp, pic.height - 1 - y);
        const uint8_t* src = pic.rgb.data() + size_t(y) * size_t(pic.width) * 3;
        for (int x = 0; x < pic.width; ++x, src += 3, line += 3) {
            line[FI_RGBA_RED] = src[0];
            line[FI_RGBA_GREEN] = src[1];
            line[FI_RGBA_BLUE] = src[2];
        }
    }
    return detail::pngOf(bmp);
}

}  // namespace

std::string SidePreview::fileName() const {
    // For example, card 2, side 1 gives "preview-card2-back.png".
    return "preview-card" + std::to_string(card) + (side ? "-back.png" : "-front.png");
}

std::vector<SidePreview> cardPreviews(const std::vector<Command>& cmds, int model) {
    Composer comp(model);
    for (const Command& c : cmds) {
        const int layer = layerOf(c);
        // FEED opens a new card even while one is open. Panels and the commands in opensCard open
        // one only when none is open. A leading REVERSE therefore gives card 1 an empty front and
        // then a back.
        if (c.name == "FEED" || (!comp.open() && (layer >= 0 || opensCard(c.name))))
            comp.openCard();
        if (c.name == "REVERSE") {
            comp.turn();
        } else if (c.name == "OUT" || c.name == "RWCARDOUT") {
            comp.closeCard();
        } else if (c.name == "SETYMC" || c.name == "SETK") {
            comp.area(c);
        } else if (layer >= 0) {
            comp.panel(c, layer, model);
        }
    }
    return comp.result();
}

bool writePng(const std::string& path, const RgbPicture& pic) {
    std::vector<uint8_t> png = encodeRgbPng(pic);
    return !png.empty() && detail::writeFile(path, png);
}

namespace detail {

// Previews are encoded and written one by one. A failure sets the result false but does not stop
// later previews.
bool savePreviewsAt(const std::vector<Command>& cmds, int model, int dirfd, std::string* err) {
    bool ok = true;
    for (const SidePreview& p : cardPreviews(cmds, model)) {
        std::vector<uint8_t> png = encodeRgbPng(p.picture);
        if (png.empty()) {
            if (err) *err = "cannot encode " + p.fileName();
            ok = false;
            continue;
        }
        ok = writeFileAt(dirfd, p.fileName(), png, err) && ok;
    }
    return ok;
}

}  // namespace detail

}  // namespace kvemu
