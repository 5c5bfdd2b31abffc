// Ribbon tests: prepared pages drawn in card rows, the ribbon object of a
// job's ribbon code, mask files in a data folder of the test's own, and a
// run against the printer emulator.
#ifndef KV_TESTS_RIBBON_HELPERS_H
#define KV_TESTS_RIBBON_HELPERS_H

#include "kvpl.h"
#include "Ribbon/RbnK.h"
#include "Ribbon/RbnYMCK.h"
#include "Ribbon/RbnYMCKHalf.h"
#include "Ribbon/RbnYMCKO.h"
#include "Ribbon/RbnYMCKOHalf.h"

#include "image_helpers.h"
#include "job_helpers.h"
#include "kvemu.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace rbtest {

constexpr int G470C = 470;
constexpr int V580 = 580;
constexpr int DA6900 = 6900;

struct Bgr {
    BYTE b, g, r;
};
constexpr Bgr kBlack{0, 0, 0};

// A white 24-bit page.
inline xImage* WhitePage(unsigned width, unsigned height)
{
    xImage* page = new xImage();
    if (!page->Create(width, height, 24)) return page;
    memset(page->GetBits(), 255, page->GetDataSize());
    return page;
}

// The page of a 300 x 300 dpi card (1324 x 2112 at 600 dpi on the V580).
inline xImage* CardPage(int model)
{
    return model == V580 ? WhitePage(1324, 2112) : WhitePage(656, 1016);
}

// Memory row of a card row: the V580's pages hold the card's top row first,
// every other model's the bottom row first.
inline unsigned MemRow(int model, unsigned height, unsigned cardRow)
{
    return model == V580 ? cardRow : height - 1 - cardRow;
}

// Paints columns c0..c1 of card rows r0..r1 (inclusive) with f(x, cardRow).
template <class F>
void PaintCard(xImage& page, int model, unsigned c0, unsigned c1, unsigned r0, unsigned r1, F f)
{
    for (unsigned r = r0; r <= r1; ++r)
        for (unsigned x = c0; x <= c1; ++x) {
            const Bgr c = f(x, r);
            BYTE* p = Px(page, x, MemRow(model, page.GetHeight(), r));
            p[0] = c.b;
            p[1] = c.g;
            p[2] = c.r;
        }
}
inline void PaintCard(xImage& page, int model, unsigned c0, unsigned c1, unsigned r0, unsigned r1,
                      Bgr c)
{
    PaintCard(page, model, c0, c1, r0, r1, [c](unsigned, unsigned) { return c; });
}

// The ribbon object of the job's ribbon code, as the card sequences make
// it, with its planes made.
inline std::unique_ptr<RbnType> MakeRibbon(const JobInfo& info, xImage* page)
{
    std::unique_ptr<RbnType> rbn;
    switch (info.Ribbon()) {
        case RBN_YMCK: rbn.reset(new RbnYMCK(info, page)); break;
        case RBN_YMCK_HALF: rbn.reset(new RbnYMCKHalf(info, page)); break;
        case RBN_YMCKO: rbn.reset(new RbnYMCKO(info, page)); break;
        case RBN_K_ONLY: rbn.reset(new RbnK(info, page)); break;
        case RBN_YMCKO_HALF: rbn.reset(new RbnYMCKOHalf(info, page)); break;
        default: delete page; return rbn;
    }
    rbn->SetJobInfo(info);
    rbn->CreatePage();
    return rbn;
}

// One side sent to the emulated printer. Checks come after the link is
// down: while it is up, standard output is the printer's data.
struct Sent {
    bool ok = false;
    kvemu::Result emu;
    std::vector<const kvemu::Command*> panels(const std::string& name) const
    {
        std::vector<const kvemu::Command*> out;
        for (const kvemu::Command& c : emu.commands)
            if (c.name == "PANEL" && c.field("name") == name) out.push_back(&c);
        return out;
    }
    // The payload of the one panel of that name; empty when there is none.
    std::vector<uint8_t> payload(const std::string& name) const
    {
        std::vector<const kvemu::Command*> p = panels(name);
        return p.size() == 1 ? p[0]->payload : std::vector<uint8_t>();
    }
};

template <class F>
Sent SendOn(int model, F send, const kvemu::Script& script = kvemu::Script())
{
    Sent s;
    kvemu::InProcessLink link(script, model);
    s.ok = send();
    s.emu = link.finish();
    return s;
}

inline Sent SendPage(RbnType& rbn, int model, const kvemu::Script& script = kvemu::Script())
{
    return SendOn(
        model, [&rbn] { return rbn.SendOnePage(); }, script);
}

// The rows a panel must carry for the window's card rows y .. y + h - 1, in
// wire order (the window's bottom row first on every model but the V580),
// each row's bytes given by f(x, cardRow).
template <class F>
std::vector<uint8_t> WireRows(int model, unsigned width, unsigned y, unsigned h, F f)
{
    std::vector<uint8_t> out;
    out.reserve(size_t(width) * h);
    for (unsigned i = 0; i < h; ++i) {
        const unsigned row = model == V580 ? y + i : y + h - 1 - i;
        for (unsigned x = 0; x < width; ++x) out.push_back(static_cast<uint8_t>(f(x, row)));
    }
    return out;
}

// Fixture: a data folder of the test's own, and standard output fully
// buffered so that nothing reaches the printer but the commands.
class RibbonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fflush(stdout);
        setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
    }

public:
    // Writes an 8-bit grey BMP mask of the model's data folder; black(x, y)
    // with y counted from the picture's top row.
    template <class F>
    void WriteMask(int model, const std::string& name, int w, int h, F black,
                   bool minIsWhite = false)
    {
        std::vector<uint8_t> rows(size_t(w) * h);
        std::vector<uint8_t> palette(256);
        for (int i = 0; i < 256; ++i) palette[i] = uint8_t(minIsWhite ? 255 - i : i);
        const uint8_t ink = minIsWhite ? 255 : 0, paper = minIsWhite ? 0 : 255;
        for (int fileRow = 0; fileRow < h; ++fileRow)
            for (int x = 0; x < w; ++x)
                rows[size_t(fileRow) * w + x] = black(x, h - 1 - fileRow) ? ink : paper;
        ASSERT_TRUE(WriteBmp(m_root.File(model, name), w, h, 8, rows, palette));
    }

    kvtest::TempConfigRoot m_root;
};

}  // namespace rbtest

#endif
