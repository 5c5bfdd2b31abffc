// Small images for the tests: pixel access and hand-written BMP files.
#ifndef KV_TESTS_IMAGE_HELPERS_H
#define KV_TESTS_IMAGE_HELPERS_H

#include "Image/ximage.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

inline BYTE* Px(xImage& img, unsigned x, unsigned y)
{
    return img.GetBits() + static_cast<size_t>(y) * img.GetPitch() + x * (img.GetBpp() / 8);
}

// Fills every byte of every pixel with f(x, y, channel).
template <class F>
void FillImage(xImage& img, F f)
{
    const unsigned b = img.GetBpp() / 8;
    for (unsigned y = 0; y < img.GetHeight(); ++y)
        for (unsigned x = 0; x < img.GetWidth(); ++x)
            for (unsigned c = 0; c < b; ++c) Px(img, x, y)[c] = static_cast<BYTE>(f(x, y, c));
}

inline void Put16(std::vector<uint8_t>& v, uint32_t x)
{
    v.push_back(x & 0xFF);
    v.push_back((x >> 8) & 0xFF);
}
inline void Put32(std::vector<uint8_t>& v, uint32_t x)
{
    Put16(v, x & 0xFFFF);
    Put16(v, x >> 16);
}

// Writes an uncompressed BMP of bpp bits whose palette holds the given greys
// (none for 24 bits). fileRows holds rowBytes bytes a row, unpadded, in file
// order: the first row is the picture's bottom row.
inline bool WriteBmpFile(const std::string& path, int w, int h, int bpp, int rowBytes,
                         const std::vector<uint8_t>& fileRows, const std::vector<uint8_t>& greys)
{
    const int stride = (rowBytes + 3) / 4 * 4;
    const uint32_t palBytes = static_cast<uint32_t>(greys.size()) * 4;
    const uint32_t offset = 14 + 40 + palBytes;
    std::vector<uint8_t> f;
    f.push_back('B');
    f.push_back('M');
    Put32(f, offset + stride * h);
    Put32(f, 0);
    Put32(f, offset);
    Put32(f, 40);
    Put32(f, w);
    Put32(f, h);
    Put16(f, 1);
    Put16(f, bpp);
    Put32(f, 0);
    Put32(f, stride * h);
    Put32(f, 2835);
    Put32(f, 2835);
    Put32(f, static_cast<uint32_t>(greys.size()));
    Put32(f, 0);
    for (uint8_t g : greys) {
        f.push_back(g);
        f.push_back(g);
        f.push_back(g);
        f.push_back(0);
    }
    for (int r = 0; r < h; ++r) {
        f.insert(f.end(), fileRows.begin() + r * rowBytes, fileRows.begin() + (r + 1) * rowBytes);
        f.insert(f.end(), stride - rowBytes, 0);
    }
    FILE* fp = fopen(path.c_str(), "wb");
    if (!fp) return false;
    bool ok = fwrite(f.data(), 1, f.size(), fp) == f.size();
    return fclose(fp) == 0 && ok;
}

// Writes an uncompressed BMP of 8 bits (with the given 256 grey levels, entry
// i = palette[i]) or 24 bits. fileRows holds the unpadded rows in file order:
// the first row is the picture's bottom row.
inline bool WriteBmp(const std::string& path, int w, int h, int bpp,
                     const std::vector<uint8_t>& fileRows, const std::vector<uint8_t>& palette = {})
{
    std::vector<uint8_t> greys;
    if (bpp == 8) {
        for (int i = 0; i < 256; ++i)
            greys.push_back(palette.empty() ? static_cast<uint8_t>(i) : palette[i]);
    }
    return WriteBmpFile(path, w, h, bpp, w * bpp / 8, fileRows, greys);
}

// Writes an uncompressed 1-bit BMP whose two palette entries are the greys
// grey0 and grey1. fileRows holds the packed rows, (w + 7) / 8 bytes each,
// most significant bit leftmost, in file order (the picture's bottom row first).
inline bool WriteBmp1(const std::string& path, int w, int h, const std::vector<uint8_t>& fileRows,
                      uint8_t grey0, uint8_t grey1)
{
    return WriteBmpFile(path, w, h, 1, (w + 7) / 8, fileRows, {grey0, grey1});
}

inline std::string ReadAll(const std::string& path)
{
    std::string text;
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr) return text;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    fclose(f);
    return text;
}

inline size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t pos = 0; (pos = text.find(what, pos)) != std::string::npos; pos += what.size()) ++n;
    return n;
}

// A fresh folder below /tmp, removed with its files at the end of a test.
class TempDir {
public:
    TempDir()
    {
        char tmpl[] = "/tmp/kvimgtestXXXXXX";
        const char* p = mkdtemp(tmpl);
        m_path = p ? p : "/tmp";
    }
    ~TempDir()
    {
        std::error_code ec;
        if (m_path != "/tmp") std::filesystem::remove_all(m_path, ec);
    }
    std::string File(const char* name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

#endif
