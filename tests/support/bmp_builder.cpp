/*
 * Turns a Picture into the bytes of a 24-bit BMP file and back, and derives from the same Picture
 * the table text, the channel order and the display colours that tests compare against. Pixels lie
 * in one vector indexed y * width + x with the top row first, so code that follows a file's row
 * order flips the row number, while the table walks the vector straight through. Numbers pass
 * through put_le on writing and le on reading, both least significant byte first.
 */
#include "bmp_builder.h"

#include <algorithm>
#include <cstdio>

namespace testing_support {
namespace {

// Bits above the given byte count are dropped: 69750 (0x11076) in 4 bytes gives 76 10 01 00.
void put_le(std::string& out, std::uint64_t value, int bytes)
{
    for (int k = 0; k < bytes; ++k) {
        out.push_back(static_cast<char>(value >> (8 * k) & 0xFF));
    }
}

}  // namespace

Picture test_pattern(int width, int height)
{
    Picture picture{width, height, {}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            picture.pixels.push_back({static_cast<std::uint8_t>(x * 7 + y),
                                      static_cast<std::uint8_t>(y * 13 + 40),
                                      static_cast<std::uint8_t>(x * y + 3 * x + 200)});
        }
    }
    return picture;
}

std::string encode_bmp(const Picture& picture, const BmpOptions& options)
{
    const auto rowBytes = static_cast<std::uint64_t>(picture.width) * 3;
    // The outer % 4 turns a pad of 4 into 0 when the row already fits: width 1 has 3 bytes and
    // gets 1, width 176 has 528 and gets none.
    const std::uint64_t pad = (4 - rowBytes % 4) % 4;
    const std::uint64_t imageSize = (rowBytes + pad) * static_cast<std::uint64_t>(picture.height);
    const std::uint64_t fileSize = options.dataOffset + imageSize + options.trailer.size();

    std::string out = "BM";
    // The sum is signed so that a negative sizeFieldExtra can make the field smaller than the
    // file.
    put_le(out, static_cast<std::uint64_t>(static_cast<std::int64_t>(fileSize) + options.sizeFieldExtra), 4);
    put_le(out, 0, 4);
    put_le(out, options.dataOffset, 4);
    put_le(out, 40, 4);
    put_le(out, static_cast<std::uint32_t>(picture.width), 4);
    const std::int64_t height = options.topDown ? -picture.height : picture.height;
    // A negative height is stored as two's complement, so -2 becomes FE FF FF FF.
    put_le(out, static_cast<std::uint32_t>(height), 4);
    put_le(out, 1, 2);
    put_le(out, 24, 2);
    put_le(out, 0, 4);
    put_le(out, imageSize, 4);
    put_le(out, 2835, 4);
    put_le(out, 2835, 4);
    put_le(out, 0, 8);
    while (out.size() < options.dataOffset) {
        out.push_back('\xA5');
    }
    for (int n = 0; n < picture.height; ++n) {
        const int y = options.topDown ? n : picture.height - 1 - n;
        for (int x = 0; x < picture.width; ++x) {
            const Bgr& pixel = picture.pixels[static_cast<std::size_t>(y * picture.width + x)];
            out += {static_cast<char>(pixel.blue), static_cast<char>(pixel.green),
                    static_cast<char>(pixel.red)};
        }
        out.append(pad, options.padByte);
    }
    return out + options.trailer;
}

namespace {

// Does not check bounds, so the caller must know that at + count lies within the bytes.
std::uint32_t le(const std::string& bytes, std::size_t at, int count)
{
    std::uint32_t value = 0;
    for (int k = count - 1; k >= 0; --k) {
        value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(k)]);
    }
    return value;
}

}  // namespace

std::optional<Picture> decode_bmp(const std::string& file)
{
    // The size test comes first because the reads after it, and those of width, height and offset
    // below, need the 54 header bytes.
    if (file.size() < 54 || le(file, 14, 4) < 40 || le(file, 28, 2) != 24 || le(file, 30, 4) != 0) {
        return std::nullopt;
    }
    const auto width = static_cast<std::int32_t>(le(file, 18, 4));
    const auto height = static_cast<std::int32_t>(le(file, 22, 4));
    // Widened before negating, since the lowest 32-bit height has no positive 32-bit counterpart;
    // the product with width is then 64-bit too.
    const std::int64_t rows = height < 0 ? -static_cast<std::int64_t>(height) : height;
    if (width <= 0 || rows == 0 || width * rows > 38720) {
        return std::nullopt;
    }
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    const std::size_t offset = le(file, 10, 4);
    // The last row must have its pad bytes as well; bytes after it are ignored.
    if (offset + stride * static_cast<std::size_t>(rows) > file.size()) {
        return std::nullopt;
    }
    Picture picture{width, static_cast<int>(rows), {}};
    for (int y = 0; y < picture.height; ++y) {
        const int stored = height < 0 ? y : picture.height - 1 - y;
        const std::size_t row = offset + stride * static_cast<std::size_t>(stored);
        for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
            const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(file[row + 3 * x + k]); };
            picture.pixels.push_back({byte(0), byte(1), byte(2)});
        }
    }
    return picture;
}

std::vector<int> file_order(const Picture& picture, bool topDown)
{
    std::vector<int> entries;
    for (int n = 0; n < picture.height; ++n) {
        const int y = topDown ? n : picture.height - 1 - n;
        for (int x = 0; x < picture.width; ++x) {
            const Bgr& pixel = picture.pixels[static_cast<std::size_t>(y * picture.width + x)];
            entries.insert(entries.end(), {pixel.blue, pixel.green, pixel.red});
        }
    }
    return entries;
}

std::string expected_table(const Picture& picture)
{
    // The literal is split after \xDF because the following e would otherwise be read as another
    // hex digit of the escape.
    std::string table = "; Gr\xF6\xDF" "e (X*Y): " + std::to_string(picture.width) + "*" +
                        std::to_string(picture.height) + "\r\n.db ";
    // A picture without pixels has no rows to write.
    for (int y = 0; y < picture.height && picture.width > 0; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const Bgr& pixel = picture.pixels[static_cast<std::size_t>(y * picture.width + x)];
            const unsigned red = pixel.red;
            const unsigned green = pixel.green;
            const unsigned blue = pixel.blue;
            // Red keeps 5 bits, green 6 and blue 5, high byte written first: red 0x56, green 0x34,
            // blue 0x12 give 0x51A2, so "0x51, 0xa2".
            const unsigned word = (red >> 3U) << 11U | (green >> 2U) << 5U | blue >> 3U;
            char entry[16];
            std::snprintf(entry, sizeof entry, "%s0x%02x, 0x%02x", x == 0 ? "" : ", ", word >> 8U,
                          word & 0xFFU);
            table += entry;
        }
        table += y + 1 < picture.height ? "  \r\n.db " : "  ";
    }
    return table;
}

Picture as_displayed(Picture picture)
{
    // The second shift needs bits to be at least 4. With 5 bits 0x56 keeps 10, and 10 << 3 | 10 >>
    // 2 is 0x52; 255 stays 255.
    const auto widened = [](std::uint8_t value, int bits) {
        const int kept = value >> (8 - bits);
        return static_cast<std::uint8_t>(kept << (8 - bits) | kept >> (2 * bits - 8));
    };
    for (Bgr& pixel : picture.pixels) {
        pixel = {widened(pixel.blue, 5), widened(pixel.green, 6), widened(pixel.red, 5)};
    }
    return picture;
}

}  // namespace testing_support
