// The texture image decoders without GL: each format against a reference encoder, row
// order, and hostile files (wrong formats, size bombs, truncation, run-length traps).
#include "engine/world/image_decode_internal.h"

#include "tests/support/image_fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace velko {
namespace {

using Bytes = std::vector<uint8_t>;

// Write callback for the stb encoders. They hand over one file in many pieces, so it appends; ctx
// is the Bytes given to the encoder, and the piece is copied because its buffer belongs to the
// encoder.
void appendTo(void* ctx, void* data, int size) {
    auto* v = static_cast<Bytes*>(ctx);
    const auto* b = static_cast<const uint8_t*>(data);
    v->insert(v->end(), b, b + size);
}

// px holds tightly packed rows, top row first. The writer stores them bottom-up, as is usual for
// BMP, so the decoder has to turn them round.
Bytes encodeBmp(int w, int h, int comp, const Bytes& px) {
    Bytes out;
    stbi_write_bmp_to_func(appendTo, &out, w, h, comp, px.data());
    return out;
}
// The run-length switch is a global of the stb writer and not an argument, so it is set for this
// call and put back to 1, its default, for later callers.
Bytes encodeTga(int w, int h, int comp, const Bytes& px, bool rle) {
    stbi_write_tga_with_rle = rle ? 1 : 0;
    Bytes out;
    stbi_write_tga_to_func(appendTo, &out, w, h, comp, px.data());
    stbi_write_tga_with_rle = 1;
    return out;
}
Bytes encodeJpeg(int w, int h, const Bytes& rgba) {
    Bytes out;
    stbi_write_jpg_to_func(appendTo, &out, w, h, 4, rgba.data(), 100);
    return out;
}
Bytes encodeHdr(int w, int h, const std::vector<float>& rgb) {
    Bytes out;
    stbi_write_hdr_to_func(appendTo, &out, w, h, 3, rgb.data());
    return out;
}
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }
// Writes the low byte first into bytes that must already exist. Higher bits of v are cut off,
// which le32 relies on when it passes the whole value for the low half: 0x80000000 becomes 00 00
// 00 80.
void le16(Bytes& b, size_t at, uint32_t v) { b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8); }
void le32(Bytes& b, size_t at, uint32_t v) { le16(b, at, v), le16(b, at + 2, v >> 16); }

// The image with its alpha set to 255 (formats written without alpha).
Bytes opaque(Bytes px) {
    // px is a copy, so the caller's image keeps its alpha for the next case.
    for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;
    return px;
}
// RGBA -> RGB, for writers given three channels.
Bytes rgbOf(const Bytes& px) {
    Bytes out;
    for (size_t i = 0; i < px.size(); i += 4) out.insert(out.end(), {px[i], px[i + 1], px[i + 2]});
    return out;
}

TEST(ImageDecode, EachFormatDecodesTopRowFirstAsWritten) {
    // The odd width matters for the 24-bit BMP: 5 pixels take 15 bytes and a row is padded to 16,
    // so ignoring the padding would shift the rows after the first.
    const int w = 5, h = 3;
    const Bytes px = testutil::gradientRgba(w, h);
    struct Case { const char* name; Bytes file; Bytes expected; };
    const Case cases[] = {
        {"png", testutil::encodePng(w, h, px), px},
        {"bmp 24-bit", encodeBmp(w, h, 3, rgbOf(px)), opaque(px)},
        {"bmp 32-bit", encodeBmp(w, h, 4, px), px},
        {"tga raw", encodeTga(w, h, 4, px, false), px},
        {"tga run-length", encodeTga(w, h, 4, px, true), px},
        {"tga 24-bit", encodeTga(w, h, 3, rgbOf(px), true), opaque(px)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rgba8Image img;
        std::string err;
        ASSERT_TRUE(decodeImage(c.file.data(), c.file.size(), ImageLimits{}, img, &err)) << err;
        EXPECT_EQ(img.width, w);
        EXPECT_EQ(img.height, h);
        EXPECT_EQ(img.pixels, c.expected);
    }
}

TEST(ImageDecode, JpegMatchesItsSourceWithinCompressionError) {
    const int w = 16, h = 16;
    Bytes px(size_t(w) * h * 4, 255);
    for (int y = 0; y < h; ++y)  // top half red, bottom half blue: flipping would show
        for (int x = 0; x < w; ++x) {
            // The colours change at row 8, the border between two 8 x 8 JPEG blocks, so each block
            // is flat and loses little.
            uint8_t* p = &px[size_t(y * w + x) * 4];
            p[0] = y < h / 2 ? 220 : 20, p[1] = 30, p[2] = y < h / 2 ? 20 : 220;
        }
    const Bytes file = encodeJpeg(w, h, px);
    Rgba8Image img;
    std::string err;
    ASSERT_TRUE(decodeImage(file.data(), file.size(), ImageLimits{}, img, &err)) << err;
    ASSERT_EQ(img.width, w);
    ASSERT_EQ(img.height, h);
    int worst = 0;
    for (size_t i = 0; i < px.size(); ++i) worst = std::max(worst, std::abs(int(img.pixels[i]) - int(px[i])));
    // A flipped image would be off by 220 - 20 = 200 in red and blue, far above this.
    EXPECT_LE(worst, 24);
}

TEST(ImageDecode, HdrReadsRunLengthAndFlatScanlines) {
    for (int w : {3, 9, 40}) {  // below 8 the writer uses flat scanlines
        SCOPED_TRACE(w);
        const int h = 2;
        std::vector<float> rgb(size_t(w) * h * 3);
        // i / (w * 3) is the row, so the second row lies 4 higher and swapped rows would show. For
        // w = 3, i = 9 gives 2 * 0.5 + 4 = 5.
        for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = float(i % 7) * 0.5f + (i / (size_t(w) * 3)) * 4.0f;
        const Bytes file = encodeHdr(w, h, rgb);
        RgbFloatImage img;
        std::string err;
        ASSERT_TRUE(decodeHdrImage(file.data(), file.size(), ImageLimits{kMaxImageSide, kMaxHdrPixels}, img, &err))
            << err;
        ASSERT_EQ(img.width, w);
        ASSERT_EQ(img.height, h);
        // RGBE stores three 8-bit mantissas under one shared exponent, so values come back
        // rounded. The small constant leaves some room where the value is 0.
        for (size_t i = 0; i < rgb.size(); ++i) EXPECT_NEAR(img.texels[i], rgb[i], rgb[i] / 64 + 1e-6f) << i;
    }
}

// A 2x1 24-bit BMP with a valid header, to be bent into the cases below.
Bytes smallBmp() { return encodeBmp(2, 1, 3, Bytes{1, 2, 3, 4, 5, 6}); }

TEST(ImageDecode, RefusesHostileAndForeignFiles) {
    // 16-bit binary PNM renamed .png: once an over-read in the system decoder.
    Bytes pnm = text("P6\n4 4\n65535\n");
    // 16 pixels of three 16-bit channels: the pixel data is complete, so the format is the reason
    // to refuse it.
    pnm.resize(pnm.size() + 4 * 4 * 6, 0x7F);
    // 18-byte TGA header declaring 8000 x 8000 true colour and no pixels (within the
    // texel limit: only the data check stops it).
    Bytes tga(18, 0);
    // Byte 2 is the image type, 2 for uncompressed true colour, and byte 16 the bits per pixel.
    // With width and height at 12 and 14 the image needs 8000 * 8000 * 4 = 256000000 bytes, the
    // number in the expected message.
    tga[2] = 2, tga[16] = 32;
    le16(tga, 12, 8000), le16(tga, 14, 8000);
    Bytes tgaHuge = tga;
    le16(tgaHuge, 12, 16000), le16(tgaHuge, 14, 16000);
    Bytes tgaRle = tga;
    // Type 10 is run-length true colour, where the size of the data does not follow from the
    // header alone, as one packet covers up to 128 pixels.
    tgaRle[2] = 10;
    // 70-byte BMP declaring 8000 x 8000.
    Bytes bmp = smallBmp();
    bmp.resize(70, 0);
    le32(bmp, 18, 8000), le32(bmp, 22, 8000);
    Bytes bmpTopDownMin = smallBmp();
    // In a BMP a negative height means rows stored from the top. This one has no positive
    // counterpart in 32 bits, so negating it as an int would overflow.
    le32(bmpTopDownMin, 22, 0x80000000u);  // INT_MIN rows
    // 53-byte HDR declaring 16000 x 16000.
    const Bytes hdrBomb = text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 16000 +X 16000\n");
    // A PNG and a JPEG cut short, and a JPEG whose Huffman counts sum past 256.
    const Bytes png = testutil::encodePng(8, 8, testutil::gradientRgba(8, 8));
    // The closing IEND chunk takes 12 bytes, so a cut of 30 reaches into the chunk before it.
    const Bytes pngCut(png.begin(), png.begin() + long(png.size()) - 30);
    const Bytes jpeg = encodeJpeg(32, 32, testutil::gradientRgba(32, 32));
    const Bytes jpegCut(jpeg.begin(), jpeg.begin() + long(jpeg.size()) / 2);
    Bytes jpegHuff = jpeg;
    for (size_t i = 0; i + 1 < jpegHuff.size(); ++i)
        if (jpegHuff[i] == 0xFF && jpegHuff[i + 1] == 0xC4) {
            // The marker and the length take two bytes each and the table's class and number one
            // more, so the 16 code counts begin at i + 5. With 255 in each they declare 16 * 255 =
            // 4080 codes. One bad table is enough, so the search stops there.
            for (size_t k = 0; k < 16; ++k) jpegHuff[i + 5 + k] = 0xFF;
            break;
        }
    // A TGA colour map index past the map.
    Bytes tgaMap(18 + 3 + 4, 0);
    // An 18-byte header, one 3-byte map entry and four one-byte indexes, which begin at 18 + 3 =
    // 21. In a map of length 1 only index 0 exists, so the 7 of the last pixel points outside.
    tgaMap[1] = 1, tgaMap[2] = 1, tgaMap[7] = 24, tgaMap[16] = 8;
    le16(tgaMap, 5, 1), le16(tgaMap, 12, 2), le16(tgaMap, 14, 2);
    tgaMap[21] = 0, tgaMap[22] = 0, tgaMap[23] = 0, tgaMap[24] = 7;

    // errorHas is a part of the message, so a file that is refused by a different check than the
    // intended one fails as well.
    struct Case { const char* name; Bytes file; const char* errorHas; };
    const Case cases[] = {
        {"pnm", pnm, "PNM images are not supported (PNG, JPEG, TGA or BMP only)"},
        {"gif", text("GIF89a\x01\0\x01\0\0\0\0;"), "GIF images are not supported"},
        {"psd", text("8BPS\0\x01\0\0\0\0\0\0\0\x03\0\0\x3E\x80\0\0\x3E\x80\0\x08\0\x03"), "PSD images are not supported"},
        {"pic", text("\x53\x80\xF6\x34PICT"), "PIC images are not supported"},
        {"hdr as image", hdrBomb, "read only as skies"},
        {"unknown", text("hello, this is not an image at all"), "unknown image format"},
        {"empty", Bytes{}, "no data"},
        {"tga bomb", tga, "truncated TGA data: 8000 x 8000 needs at least 256000000 bytes"},
        {"tga over the texel limit", tgaHuge, "16000 x 16000 exceeds the limit of 67108864 texels"},
        {"tga run-length bomb", tgaRle, "truncated TGA data"},
        {"tga colour index", tgaMap, "colour index 7 outside the colour map"},
        {"bmp bomb", bmp, "truncated BMP pixel data: 8000 x 8000"},
        {"bmp INT_MIN height", bmpTopDownMin, "exceeds the limit"},
        {"png truncated", pngCut, "PNG"},
        {"jpeg truncated", jpegCut, "JPEG"},
        {"jpeg huffman overflow", jpegHuff, "JPEG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rgba8Image img;
        std::string err;
        EXPECT_FALSE(decodeImage(c.file.data(), c.file.size(), ImageLimits{}, img, &err));
        EXPECT_NE(err.find(c.errorHas), std::string::npos) << err;
        EXPECT_TRUE(img.pixels.empty());
    }
}

TEST(ImageDecode, DeclaredSizesAreCheckedAgainstTheLimitsBeforeDecoding) {
    const Bytes px = testutil::gradientRgba(20, 4);
    // 20 x 4 is 80 texels: too wide for these limits but well under their 1000 texels. The second
    // limits allow the width and fail on 40 texels, so each check is seen alone. The run with
    // default limits then shows that the files themselves decode.
    const ImageLimits small{16, 1000};
    const ImageLimits fewTexels{64, 40};
    struct Case { const char* name; Bytes file; };
    const Case cases[] = {
        {"png", testutil::encodePng(20, 4, px)},
        {"jpeg", encodeJpeg(20, 4, px)},
        {"bmp", encodeBmp(20, 4, 4, px)},
        {"tga", encodeTga(20, 4, 4, px, true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rgba8Image img;
        std::string err;
        EXPECT_FALSE(decodeImage(c.file.data(), c.file.size(), small, img, &err));
        EXPECT_NE(err.find("20 x 4 exceeds the limit of 16 per side"), std::string::npos) << err;
        EXPECT_FALSE(decodeImage(c.file.data(), c.file.size(), fewTexels, img, &err));
        EXPECT_NE(err.find("exceeds the limit of 40 texels"), std::string::npos) << err;
        EXPECT_TRUE(decodeImage(c.file.data(), c.file.size(), ImageLimits{}, img, &err)) << err;
    }
}

TEST(ImageDecode, HdrStopsOnMalformedOrTruncatedRunLengthData) {
    // Width 8 is the least that allows run-length scanlines. Such a scanline opens with 2, 2 and
    // the width in two bytes, followed by the four channels one after another as packets.
    const std::string head = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 8\n";
    // A zero-count packet at the end of the data once made the reader spin forever.
    Bytes zeroCount = text(head);
    zeroCount.insert(zeroCount.end(), {2, 2, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    Bytes runZero = text(head);
    // A count above 128 means a run of count - 128, so 128 itself would be a run of nothing and,
    // like a count of 0, make no progress.
    runZero.insert(runZero.end(), {2, 2, 0, 8, 128, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    Bytes overlong = text(head);
    // 137 asks for a run of 9 in a scanline of 8.
    overlong.insert(overlong.end(), {2, 2, 0, 8, 130 + 7, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    Bytes cut = text(head);
    // 136 is a run of 8, which fills one channel. Three channels are complete, and the data ends
    // after the count of the fourth, before its value.
    cut.insert(cut.end(), {2, 2, 0, 8, 136, 9, 136, 9, 136, 9, 136});
    Bytes width = text(head);
    width.insert(width.end(), {2, 2, 0, 9, 136, 9, 136, 9, 136, 9, 136, 9, 0, 0, 0, 0});
    struct Case { const char* name; Bytes file; const char* errorHas; };
    // 16000 x 16000 passes the limit per side and fails on texels, 16385 fails on the side, and
    // 4000 x 8000 passes both, so the missing data stops it. The overlong number has to count as
    // too large and must not wrap round to a small one.
    const Case cases[] = {
        {"zero count", zeroCount, "bad HDR run-length packet"},
        {"run of zero", runZero, "bad HDR run-length packet"},
        {"run past the width", overlong, "bad HDR run-length packet"},
        {"cut inside a scanline", cut, "truncated HDR"},
        {"scanline width", width, "does not match the image width"},
        {"bomb", text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 4000 +X 8000\n"), "truncated HDR pixel data"},
        {"over the texel limit", text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 16000 +X 16000\n"), "texels"},
        {"too large", text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 16000 +X 16385\n"), "per side"},
        {"no format", text("#?RADIANCE\n\n-Y 1 +X 1\n\1\1\1\1"), "FORMAT=32-bit_rle_rgbe expected"},
        {"overlong number", text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 99999999999999999999999 +X 8\n"), "per side"},
        {"orientation", text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n+Y 1 +X 1\n\1\1\1\1"), "orientation"},
        {"header without end", text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe"), "truncated HDR header"},
        {"png", testutil::encodePng(2, 2, testutil::gradientRgba(2, 2)), "not a Radiance HDR file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RgbFloatImage img;
        std::string err;
        EXPECT_FALSE(decodeHdrImage(c.file.data(), c.file.size(), ImageLimits{kMaxImageSide, kMaxHdrPixels}, img, &err));
        EXPECT_NE(err.find(c.errorHas), std::string::npos) << err;
        EXPECT_TRUE(img.texels.empty());
    }
}

TEST(ImageDecode, BmpPalettesBitFieldsAndZeroAlpha) {
    // 2 x 2, 1 bit per pixel, bottom-up: palette black and white.
    Bytes b(14 + 40 + 8 + 8, 0);
    b[0] = 'B', b[1] = 'M';
    le32(b, 14, 40), le16(b, 26, 1);
    // The pixels start after the 14-byte file header, the 40-byte info header and two 4-byte
    // palette entries, at 62. A row needs one byte but is padded to four, so the second stored row
    // is at 66.
    le32(b, 10, 14 + 40 + 8);
    le32(b, 18, 2), le32(b, 22, 2), le16(b, 28, 1), le32(b, 30, 0), le32(b, 46, 2);
    b[54 + 4] = b[54 + 5] = b[54 + 6] = 255;   // entry 1 white
    b[62] = 0x80;                               // bottom row: white, black
    b[66] = 0x40;                               // top row: black, white
    Rgba8Image img;
    std::string err;
    ASSERT_TRUE(decodeImage(b.data(), b.size(), ImageLimits{}, img, &err)) << err;
    const Bytes expected{0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 255};
    EXPECT_EQ(img.pixels, expected);

    // 32-bit pixels with an alpha byte that is zero everywhere read as opaque.
    const Bytes zeroAlpha{10, 20, 30, 0, 40, 50, 60, 0};
    const Bytes file = encodeBmp(2, 1, 4, zeroAlpha);
    ASSERT_TRUE(decodeImage(file.data(), file.size(), ImageLimits{}, img, &err)) << err;
    EXPECT_EQ(img.pixels, (Bytes{10, 20, 30, 255, 40, 50, 60, 255}));
}

}  // namespace
}  // namespace velko
