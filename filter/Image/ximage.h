// The filter's image: one FreeImage bitmap (or none) and the pixel
// operations that turn a page into the printer's planes.
#ifndef KV_IMAGE_XIMAGE_H
#define KV_IMAGE_XIMAGE_H

#include <FreeImage.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// A rectangle: {left, top, right, bottom} for a valid-area scan (inclusive),
// {x, y, width, height} for a panel window.
struct tagXRECT {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

class xImage {
public:
    // Live images; the first one initialises the image library, the last
    // one releases it.
    static int32_t s_objCount;

    xImage();
    // Imports raw rows: row r (at bits + r * pitch) becomes memory row r.
    // The caller keeps its buffer. Null bits leave the image empty.
    xImage(unsigned char* bits, unsigned pitch, unsigned width, unsigned height, unsigned bpp);
    ~xImage();

    xImage(const xImage&) = delete;
    xImage& operator=(const xImage&) = delete;

    bool Create(unsigned width, unsigned height, unsigned bpp);
    void Destory();
    bool Load(const char* path, FREE_IMAGE_FORMAT format = FIF_BMP, int flags = BMP_DEFAULT);
    bool Save(const char* path, FREE_IMAGE_FORMAT format = FIF_BMP, int flags = BMP_DEFAULT,
              int mask = -1);
    bool CopyTo(xImage* target, bool withPixels);
    // The target gets an exact copy: pixels, palette and colour type. An
    // empty image leaves the target as it was.
    bool CloneTo(xImage* target) const;

    BYTE* GetBits() const;
    unsigned GetWidth() const;
    unsigned GetHeight() const;
    unsigned GetPitch() const;
    unsigned GetBpp() const;
    BYTE* GetScanLine(int row) const;
    // Pitch times height in 32 bits: it wraps for 4 GiB of pixels and more.
    unsigned GetDataSize() const;
    FREE_IMAGE_COLOR_TYPE GetColorType() const;
    bool IsEmpty() const { return m_pDib == nullptr; }

    bool Rotate(double angle);
    bool FlipVertical();
    bool ToGray();
    bool To24Bits();
    bool Invert();
    bool Resample(unsigned width, unsigned height, FREE_IMAGE_FILTER filter);
    bool Thresdhold(BYTE level);

    bool CenFormat(int width, int height);
    bool Offset(int dx, int dy);
    bool ColorTransform(const char* inputProfile, const char* outputProfile);
    bool ConvertRgbAndBgr();
    bool ExtractValidBytes(std::vector<unsigned char>& out, unsigned rowBytes, unsigned rows);

    // Halftoning, separation and masks.
    bool OrderDitherByte(int type);
    bool Dither(int type);
    bool ExtractBlack(xImage* mask, xImage* k);
    bool ExtractYMC(xImage* y, xImage* m, xImage* c);
    bool Thresdhold8Bits(BYTE level);
    tagXRECT GetValidRect(bool blackBackground) const;
    bool CombiMask(xImage* mask, int radius, BYTE value);
    bool EnlargeWhite(int radius, BYTE value);

    static bool SetNeighborEmpty(BYTE* pixels, int x, int y, int width, int height, int radius,
                                 int bytesPerPixel, BYTE value);
    static bool SetHDirectEmpty(BYTE* pixels, int x, int y, int width, int height, int radius,
                                int bytesPerPixel, BYTE value);
    static bool NearPixel(const BYTE* pixels, int x, int y, int width, int height, BYTE value);
    static unsigned BytePerLine(unsigned a, unsigned b);

    // Blur.
    bool GaussianBlur(float radius);
    bool UnsharpMask(float radius, float amount, int threshold);
    // The kernel and the table are new[] arrays; the caller deletes them.
    static int gen_convolve_matrix(float radius, float** matrix);
    static float* gen_lookup_table(const float* matrix, int length);
    static void blur_line(const float* table, const float* matrix, int length, const BYTE* source,
                          BYTE* destination, int count, int bytesPerPixel);
    bool GetCol(BYTE* buffer, unsigned x) const;
    bool SetCol(const BYTE* buffer, unsigned x);

private:
    friend class xImageTestPeer;

    // Bytes of pixel memory, pitch times height, without the wrap of
    // GetDataSize(): every buffer size and walk bound inside comes from here.
    static size_t DataBytes(unsigned pitch, unsigned height)
    {
        return static_cast<size_t>(pitch) * height;
    }
    size_t DataBytes() const { return DataBytes(GetPitch(), GetHeight()); }
    // Makes dib the image's bitmap and releases the previous one.
    void Replace(FIBITMAP* dib);
    // Turns the image into 8-bit grey unless it is 8 bits already; the
    // conversion stays even when a later step fails.
    bool EnsureGray();
    unsigned BytesPerPixel() const { return GetBpp() / 8; }

    FIBITMAP* m_pDib;
};

#endif
