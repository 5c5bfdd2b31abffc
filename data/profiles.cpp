#include "profiles.h"

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

Vec3 Mul(const Mat3& m, const Vec3& v)
{
    Vec3 r{};
    for (int i = 0; i < 3; ++i) r[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
    return r;
}

Mat3 Invert(const Mat3& m)
{
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // Cofactor of m[j][i], for the transposed adjugate.
            const int r0 = (j + 1) % 3, r1 = (j + 2) % 3, c0 = (i + 1) % 3, c1 = (i + 2) % 3;
            r[i][j] = (m[r0][c0] * m[r1][c1] - m[r0][c1] * m[r1][c0]) / det;
        }
    return r;
}

const Vec3 kD50 = {0.9642, 1.0, 0.8249};
constexpr double kTwoPi = 6.283185307179586;

cmsCIELab ToLab(const Vec3& xyz)
{
    const cmsCIEXYZ in = {xyz[0], xyz[1], xyz[2]};
    cmsCIELab lab;
    cmsXYZ2Lab(nullptr, &lab, &in);
    return lab;
}

Vec3 ToXyz(const cmsCIELab& lab)
{
    cmsCIEXYZ xyz;
    cmsLab2XYZ(nullptr, &xyz, &lab);
    return {xyz.X, xyz.Y, xyz.Z};
}

cmsCIELab FromLch(double L, double C, double h)
{
    return {L, C * std::cos(h), C * std::sin(h)};
}

// The card printer: cyan, magenta and yellow dyes sublimated into the
// receiving layer of a white card.
//
// Device values are the corrected page's R, G, B from 0 to 1, 1 meaning no
// dye: R sets the cyan, G the magenta and B the yellow. The dyes are
// continuous tone and absorb by the Beer-Lambert law, so their optical
// densities add up. Each absorbs mostly in its own third of the spectrum
// (red, green, blue light) and a little in the other two. The light that
// the card reflects in the three bands makes the colour.
//
// Colours are media relative: the bare card is the D50 white of the PCS.
class DyeSubPrinter {
public:
    DyeSubPrinter()
    {
        // Chromaticities of the light of one band alone.
        const double xy[3][2] = {{0.655, 0.325}, {0.285, 0.635}, {0.145, 0.055}};
        Mat3 p{};
        for (int i = 0; i < 3; ++i) {
            const double x = xy[i][0], y = xy[i][1];
            p[0][i] = x / y;
            p[1][i] = 1.0;
            p[2][i] = (1.0 - x - y) / y;
        }
        const Vec3 s = Mul(Invert(p), kD50);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) m_bandToXyz[r][c] = p[r][c] * s[c];
        m_xyzToBand = Invert(m_bandToXyz);
        // Band densities from dye amounts: density[b] = sum over dyes of
        // kDensity[dye][b] * amount[dye].
        Mat3 d{};
        for (int b = 0; b < 3; ++b)
            for (int dye = 0; dye < 3; ++dye) d[b][dye] = kDensity[dye][b];
        m_densityToDye = Invert(d);
    }

    // Device value (0..1 each) to media-relative XYZ.
    Vec3 Forward(const Vec3& device) const
    {
        Vec3 amount{};
        for (int i = 0; i < 3; ++i) amount[i] = Transfer(1.0 - std::clamp(device[i], 0.0, 1.0));
        Vec3 band{};
        for (int b = 0; b < 3; ++b) {
            double density = 0;
            for (int dye = 0; dye < 3; ++dye) density += kDensity[dye][b] * amount[dye];
            band[b] = std::pow(10.0, -density);
        }
        return Mul(m_bandToXyz, band);
    }

    // Media-relative XYZ to the device value that prints it; false when the
    // dyes cannot print it (the device value is then clamped).
    bool Inverse(const Vec3& xyz, Vec3& device) const
    {
        bool inGamut = true;
        Vec3 density{};
        const Vec3 band = Mul(m_xyzToBand, xyz);
        for (int b = 0; b < 3; ++b) {
            double light = band[b];
            if (light < 1e-6) {
                inGamut = false;
                light = 1e-6;
            }
            density[b] = -std::log10(light);
        }
        const Vec3 amount = Mul(m_densityToDye, density);
        for (int i = 0; i < 3; ++i) {
            if (amount[i] < -kTolerance || amount[i] > 1.0 + kTolerance) inGamut = false;
            device[i] = 1.0 - InverseTransfer(std::clamp(amount[i], 0.0, 1.0));
            device[i] = std::clamp(device[i], 0.0, 1.0);
        }
        return inGamut;
    }

    // Largest chroma the dyes print at this lightness and hue angle
    // (CIELAB, media relative); 0 outside the printer's lightness range.
    double MaxChroma(double L, double hue) const
    {
        Vec3 device;
        if (!Inverse(ToXyz(FromLch(L, 0, hue)), device)) return 0;
        double lo = 0, hi = 200;
        for (int i = 0; i < 40; ++i) {
            const double mid = (lo + hi) / 2;
            (Inverse(ToXyz(FromLch(L, mid, hue)), device) ? lo : hi) = mid;
        }
        return lo;
    }

    // Luminance of all three dyes at full strength: the printer's black.
    static double BlackY() { return std::pow(10.0, -kDmax); }
    static double BlackL() { return ToLab({kD50[0] * BlackY(), BlackY(), kD50[2] * BlackY()}).L; }

private:
    // Dye amount actually transferred for a nominal amount c: the dye
    // spreads as it diffuses, which darkens the middle tones.
    static double Transfer(double c) { return c * (1 + kGain) / (1 + kGain * c); }
    static double InverseTransfer(double g) { return g / (1 + kGain - kGain * g); }

    static constexpr double kGain = 0.35;
    static constexpr double kTolerance = 1e-7;
    static constexpr double kDmax = 2.0;
    // Rows: cyan, magenta, yellow dye at full strength. Columns: density in
    // the red, green, blue band. Every column adds up to kDmax, so equal
    // amounts of the three dyes print neutral greys down to a neutral black.
    static constexpr double kDensity[3][3] = {
        {1.78, 0.40, 0.10},
        {0.17, 1.48, 0.42},
        {0.05, 0.12, 1.48},
    };

    Mat3 m_bandToXyz{};
    Mat3 m_xyzToBand{};
    Mat3 m_densityToDye{};
};

// The sRGB gamut, with its black scaled onto the dyes' black as the
// perceptual rendering does: the colours the pages can hold.
class SrgbGamut {
public:
    explicit SrgbGamut(const Mat3& linearToXyz)
        : m_linearToXyz(linearToXyz), m_xyzToLinear(Invert(linearToXyz))
    {
    }

    // Linear sRGB (0..1 each) to the scaled colour.
    cmsCIELab ToLab(const Vec3& linear) const { return ::ToLab(ScaleBlack(Mul(m_linearToXyz, linear))); }

    bool Contains(const cmsCIELab& scaled) const
    {
        const double k = DyeSubPrinter::BlackY();
        Vec3 xyz = ToXyz(scaled);
        for (int i = 0; i < 3; ++i) xyz[i] = (xyz[i] - k * kD50[i]) / (1 - k);
        const Vec3 linear = Mul(m_xyzToLinear, xyz);
        for (double v : linear)
            if (v < -1e-9 || v > 1 + 1e-9) return false;
        return true;
    }

    // Black point scaling: black goes to the dyes' black, white stays.
    static Vec3 ScaleBlack(Vec3 xyz)
    {
        const double k = DyeSubPrinter::BlackY();
        for (int i = 0; i < 3; ++i) xyz[i] = k * kD50[i] + (1 - k) * xyz[i];
        return xyz;
    }

private:
    Mat3 m_linearToXyz;
    Mat3 m_xyzToLinear;
};

// The most saturated colour of a gamut at every hue, its cusp. It lies on
// the loop of device colours that have one channel at 0 and one at 1
// (red, yellow, green, cyan, blue, magenta and the edges between them).
class CuspTable {
public:
    template <class DeviceToLab>
    explicit CuspTable(DeviceToLab toLab)
    {
        const Vec3 corners[7] = {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 1, 1},
                                 {0, 0, 1}, {1, 0, 1}, {1, 0, 0}};
        const int steps = 256;
        for (int e = 0; e < 6; ++e)
            for (int i = 0; i < steps; ++i) {
                Vec3 device{};
                for (int c = 0; c < 3; ++c)
                    device[c] = corners[e][c] + (corners[e + 1][c] - corners[e][c]) * i / steps;
                const cmsCIELab lab = toLab(device);
                m_cusps.push_back({Hue(lab), lab.L, std::hypot(lab.a, lab.b)});
            }
        std::sort(m_cusps.begin(), m_cusps.end(),
                  [](const Cusp& a, const Cusp& b) { return a.hue < b.hue; });
    }

    // Lightness and chroma of the cusp at a hue angle (0..2 pi).
    void At(double hue, double& L, double& C) const
    {
        auto next = std::lower_bound(m_cusps.begin(), m_cusps.end(), hue,
                                     [](const Cusp& c, double h) { return c.hue < h; });
        const Cusp& b = next == m_cusps.end() ? m_cusps.front() : *next;
        const Cusp& a = next == m_cusps.begin() ? m_cusps.back() : *(next - 1);
        double span = b.hue - a.hue, along = hue - a.hue;
        if (span <= 0) span += kTwoPi;
        if (along < 0) along += kTwoPi;
        const double f = span > 0 ? along / span : 0;
        L = a.L + (b.L - a.L) * f;
        C = a.C + (b.C - a.C) * f;
    }

    static double Hue(const cmsCIELab& lab)
    {
        const double h = std::atan2(lab.b, lab.a);
        return h < 0 ? h + kTwoPi : h;
    }

private:
    struct Cusp {
        double hue, L, C;
    };
    std::vector<Cusp> m_cusps;
};

// What the tables are made from: the printer, the sRGB gamut the pages come
// in, and the cusps of both.
struct Model {
    explicit Model(const Mat3& srgbToXyz)
        : source(srgbToXyz),
          sourceCusps([this](const Vec3& linear) { return source.ToLab(linear); }),
          printerCusps([this](const Vec3& device) { return ToLab(printer.Forward(device)); })
    {
    }

    DyeSubPrinter printer;
    SrgbGamut source;
    CuspTable sourceCusps;
    CuspTable printerCusps;
};

// How far from `from` towards `to` (as a multiple of the distance) the
// colours stay inside, for a gamut that contains `from`.
template <class Inside>
double Reach(const cmsCIELab& from, const cmsCIELab& to, Inside inside)
{
    auto at = [&](double t) {
        return cmsCIELab{from.L + t * (to.L - from.L), from.a + t * (to.a - from.a),
                         from.b + t * (to.b - from.b)};
    };
    double lo = 0, hi = 1;
    while (inside(at(hi))) {
        lo = hi;
        hi *= 2;
        if (hi > 1e6) return hi;
    }
    for (int i = 0; i < 40; ++i) {
        const double mid = (lo + hi) / 2;
        (inside(at(mid)) ? lo : hi) = mid;
    }
    return lo;
}

// Perceptual rendering of the page's sRGB colours on the card:
// 1. black point scaling: the page's black to the dyes' black, white stays;
// 2. at every hue, saturated colours move in lightness towards the printer's
//    cusp, in proportion to the square of their share of sRGB's cusp chroma,
//    so that sRGB's most saturated colour lands at the lightness of the dyes'
//    most saturated one;
// 3. along lines from the grey of the printer's cusp lightness, the colours
//    within 80% of the printable distance stay, and the rest of the sRGB
//    range on that line is compressed into the last 20%.
// Greys keep their lightness, and white and black come out exactly.
Vec3 RenderPerceptual(const Model& m, const cmsCIELab& source)
{
    if (source.L <= 0) return {0, 0, 0};
    const cmsCIELab scaled = ToLab(SrgbGamut::ScaleBlack(ToXyz(source)));
    const double L = std::min(scaled.L, 100.0);
    const double C = std::hypot(scaled.a, scaled.b);
    const double hue = CuspTable::Hue(scaled);
    Vec3 device;
    if (C < 1e-9) {
        m.printer.Inverse(ToXyz({L, 0, 0}), device);
        return device;
    }

    double sourceL, sourceC, printerL, printerC;
    m.sourceCusps.At(hue, sourceL, sourceC);
    m.printerCusps.At(hue, printerL, printerC);
    const double shift = printerL - sourceL;
    auto share = [&](double c) { return std::min(c / sourceC, 1.0); };
    const double blackL = DyeSubPrinter::BlackL();
    const cmsCIELab moved = {std::clamp(L + shift * share(C) * share(C), blackL, 100.0), scaled.a,
                             scaled.b};

    // Step 3 works on the moved colours; undo step 2 to ask sRGB.
    auto inSource = [&](const cmsCIELab& lab) {
        const double c = std::hypot(lab.a, lab.b);
        return m.source.Contains({lab.L - shift * share(c) * share(c), lab.a, lab.b});
    };
    auto inPrinter = [&](const cmsCIELab& lab) { return m.printer.Inverse(ToXyz(lab), device); };
    const cmsCIELab anchor = {printerL, 0, 0};
    const double printable = Reach(anchor, moved, inPrinter);
    const double range = Reach(anchor, moved, inSource);
    const double knee = 0.8 * printable;
    double t = 1;
    if (t > knee) {
        if (range > printable)
            t = std::min(knee + (t - knee) * (printable - knee) / (range - knee), printable);
        else
            t = std::min(t, printable);
    }
    const cmsCIELab target = {anchor.L + t * (moved.L - anchor.L), t * moved.a, t * moved.b};
    m.printer.Inverse(ToXyz(target), device);
    return device;
}

// Relative colorimetric rendering: printable colours exactly, others cut
// to the nearest printable lightness and then chroma.
Vec3 RenderColorimetric(const Model& m, const cmsCIELab& source)
{
    if (source.L <= 0) return {0, 0, 0};
    const double L = std::clamp(source.L, DyeSubPrinter::BlackL(), 100.0);
    const double hue = std::atan2(source.b, source.a);
    const double C = std::min(std::hypot(source.a, source.b), m.printer.MaxChroma(L, hue));
    Vec3 device;
    m.printer.Inverse(ToXyz(FromLch(L, C, hue)), device);
    return device;
}

// The tables of a version 2 profile hold Lab in its 16-bit encoding of
// that version: L 100 at 0xFF00, a and b 0 at 0x8000.
cmsCIELab DecodeLab(const cmsUInt16Number in[])
{
    return {in[0] * 100.0 / 65280.0, in[1] / 256.0 - 128.0, in[2] / 256.0 - 128.0};
}

cmsUInt16Number Word(double v)
{
    return static_cast<cmsUInt16Number>(std::lround(std::clamp(v, 0.0, 65535.0)));
}

void EncodeLab(const cmsCIELab& lab, cmsUInt16Number out[])
{
    out[0] = Word(lab.L * 652.80);
    out[1] = Word((lab.a + 128.0) * 256.0);
    out[2] = Word((lab.b + 128.0) * 256.0);
}

void EncodeDevice(const Vec3& device, cmsUInt16Number out[])
{
    for (int i = 0; i < 3; ++i) out[i] = Word(device[i] * 65535.0);
}

Vec3 DecodeDevice(const cmsUInt16Number in[])
{
    return {in[0] / 65535.0, in[1] / 65535.0, in[2] / 65535.0};
}

// Samplers of the tables, one per tag; the cargo is the Model.
const Model& Of(void* cargo)
{
    return *static_cast<const Model*>(cargo);
}

int SamplePerceptualOut(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo)
{
    EncodeDevice(RenderPerceptual(Of(cargo), DecodeLab(in)), out);
    return TRUE;
}

int SampleColorimetricOut(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo)
{
    EncodeDevice(RenderColorimetric(Of(cargo), DecodeLab(in)), out);
    return TRUE;
}

// Device to PCS, perceptual: the inverse of the black point scaling, so the
// dyes' black reads as the reference black.
int SamplePerceptualIn(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo)
{
    const double k = DyeSubPrinter::BlackY();
    Vec3 xyz = Of(cargo).printer.Forward(DecodeDevice(in));
    for (int i = 0; i < 3; ++i) xyz[i] = std::max(0.0, (xyz[i] - k * kD50[i]) / (1 - k));
    EncodeLab(ToLab(xyz), out);
    return TRUE;
}

int SampleColorimetricIn(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo)
{
    EncodeLab(ToLab(Of(cargo).printer.Forward(DecodeDevice(in))), out);
    return TRUE;
}

// 0 where the dyes print the colour, 0xFFFF where they cannot.
int SampleGamut(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo)
{
    Vec3 device;
    out[0] = Of(cargo).printer.Inverse(ToXyz(DecodeLab(in)), device) ? 0 : 0xFFFF;
    return TRUE;
}

bool WriteTable(cmsHPROFILE profile, cmsTagSignature tag, unsigned grid, unsigned inputs,
                unsigned outputs, cmsSAMPLER16 sampler, const Model& model)
{
    cmsPipeline* lut = cmsPipelineAlloc(nullptr, inputs, outputs);
    if (lut == nullptr) return false;
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, grid, inputs, outputs, nullptr);
    if (clut == nullptr || !cmsPipelineInsertStage(lut, cmsAT_END, clut)) {
        if (clut != nullptr) cmsStageFree(clut);
        cmsPipelineFree(lut);
        return false;
    }
    bool ok = cmsStageSampleCLut16bit(clut, sampler, const_cast<Model*>(&model), 0) && cmsWriteTag(profile, tag, lut);
    cmsPipelineFree(lut);
    return ok;
}

bool WriteText(cmsHPROFILE profile, cmsTagSignature tag, const char* text)
{
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    if (mlu == nullptr) return false;
    bool ok = cmsMLUsetASCII(mlu, "en", "US", text) && cmsWriteTag(profile, tag, mlu);
    cmsMLUfree(mlu);
    return ok;
}

bool Serialize(cmsHPROFILE profile, std::vector<uint8_t>& bytes)
{
    cmsUInt32Number size = 0;
    if (!cmsSaveProfileToMem(profile, nullptr, &size) || size == 0) return false;
    bytes.assign(size, 0);
    return cmsSaveProfileToMem(profile, bytes.data(), &size) && size == bytes.size();
}

// Serialises the profile with a fixed creation date, so that every build
// makes the same bytes; profiles of version 4 also get their MD5 profile ID.
bool Finish(cmsHPROFILE profile, std::vector<uint8_t>& bytes)
{
    if (!Serialize(profile, bytes) || bytes.size() < 128) return false;
    // Header bytes 24 to 35: year, month, day, hours, minutes, seconds,
    // each a big-endian 16-bit number.
    const uint16_t date[6] = {2024, 1, 1, 0, 0, 0};
    for (int i = 0; i < 6; ++i) {
        bytes[24 + 2 * i] = static_cast<uint8_t>(date[i] >> 8);
        bytes[25 + 2 * i] = static_cast<uint8_t>(date[i] & 0xFF);
    }
    if (cmsGetProfileVersion(profile) < 4.0) return true;
    cmsHPROFILE dated = cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    if (dated == nullptr) return false;
    bool ok = cmsMD5computeID(dated) && Serialize(dated, bytes);
    cmsCloseProfile(dated);
    return ok;
}

}  // namespace

bool BuildSrgbProfile(std::vector<uint8_t>& bytes)
{
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    if (profile == nullptr) return false;
    bool ok = Finish(profile, bytes);
    cmsCloseProfile(profile);
    return ok;
}

bool BuildCardProfile(std::vector<uint8_t>& bytes)
{
    // sRGB's colorants, adapted to D50: the pages' gamut.
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    if (srgb == nullptr) return false;
    Mat3 srgbToXyz{};
    const cmsTagSignature colorants[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                          cmsSigBlueColorantTag};
    bool read = true;
    for (int c = 0; c < 3; ++c) {
        const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(srgb, colorants[c]));
        if (xyz == nullptr) {
            read = false;
            break;
        }
        srgbToXyz[0][c] = xyz->X;
        srgbToXyz[1][c] = xyz->Y;
        srgbToXyz[2][c] = xyz->Z;
    }
    cmsCloseProfile(srgb);
    if (!read) return false;
    const Model model(srgbToXyz);

    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    if (profile == nullptr) return false;
    cmsSetProfileVersion(profile, 2.4);
    cmsSetDeviceClass(profile, cmsSigOutputClass);
    cmsSetColorSpace(profile, cmsSigRgbData);
    cmsSetPCS(profile, cmsSigLabData);
    cmsSetHeaderRenderingIntent(profile, INTENT_PERCEPTUAL);

    // The bare card, measured under D50: a bright PVC white with a slight
    // blue cast from its optical brightener.
    const cmsCIELab cardLab = {95.0, 0.5, -3.0};
    cmsCIEXYZ card;
    cmsLab2XYZ(nullptr, &card, &cardLab);
    cmsTechnologySignature technology = cmsSigDyeSublimationPrinter;

    bool ok = WriteText(profile, cmsSigProfileDescriptionTag,
                        "Korvan ID card, dye sublimation YMC on white PVC") &&
              WriteText(profile, cmsSigCopyrightTag, "No copyright, use freely") &&
              cmsWriteTag(profile, cmsSigMediaWhitePointTag, &card) &&
              cmsWriteTag(profile, cmsSigTechnologyTag, &technology) &&
              WriteTable(profile, cmsSigAToB0Tag, 17, 3, 3, SamplePerceptualIn, model) &&
              WriteTable(profile, cmsSigAToB1Tag, 17, 3, 3, SampleColorimetricIn, model) &&
              WriteTable(profile, cmsSigBToA0Tag, 33, 3, 3, SamplePerceptualOut, model) &&
              WriteTable(profile, cmsSigBToA1Tag, 33, 3, 3, SampleColorimetricOut, model) &&
              WriteTable(profile, cmsSigGamutTag, 33, 3, 1, SampleGamut, model) &&
              // Saturation renders as perceptual.
              cmsLinkTag(profile, cmsSigAToB2Tag, cmsSigAToB0Tag) &&
              cmsLinkTag(profile, cmsSigBToA2Tag, cmsSigBToA0Tag) && Finish(profile, bytes);
    cmsCloseProfile(profile);
    return ok;
}
