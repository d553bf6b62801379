"""Decodes a BMP file into 16-bit RGBA, high byte first, top row first, as the format defines it:
written apart from the core's decoder, as the reference its test compares with where ImageMagick
reads a file otherwise (2-bit palettes, masks of odd widths, an alpha bit-field header of 40 bytes,
a palette longer than the depth reaches).

    bmp_reference.py FILE OUT   writes OUT, or exits with 3 for a file it does not decode

Samples of up to 8 bits are repeated to 8 bits and then multiplied by 257; of 9 to 16 bits repeated
to 16; of more than 16 cut to their top 16. RLE's skipped pixels are transparent black, a palette
index past the palette opaque black, the fourth byte of a 32-bit pixel without bit fields no alpha.
"""
import struct
import sys


def widen(value, bits):
    if bits == 0:
        return 0
    if bits > 16:
        return value >> (bits - 16)
    target = 8 if bits <= 8 else 16
    out, filled = 0, 0
    while filled < target:  # the value's bits again and again from the top
        shift = target - filled - bits
        out |= value << shift if shift >= 0 else value >> -shift
        filled += bits
    return out * 257 if target == 8 else out


def field(mask):
    if mask == 0:
        return 0, 0
    shift = (mask & -mask).bit_length() - 1
    return shift, bin(mask).count("1")


def main():
    data = open(sys.argv[1], "rb").read()
    offset, header = struct.unpack_from("<II", data, 10)
    if header == 12:
        width, height, _, bits = struct.unpack_from("<HHHH", data, 18)
        compression, used = 0, 0
    else:
        width, height, _, bits, compression = struct.unpack_from("<iiHHI", data, 18)
        used = struct.unpack_from("<I", data, 46)[0] if header >= 36 else 0
    os2 = header not in (12, 40, 52, 56, 108, 124)
    if compression in (4, 5) or bits == 64 or (os2 and compression == 3):
        sys.exit(3)
    top_down = height < 0
    height = abs(height)
    at = 14 + header
    masks = None
    if compression in (3, 6):
        if header >= 52:
            masks = list(struct.unpack_from("<III", data, 54)) + [struct.unpack_from("<I", data, 66)[0] if header >= 56 else 0]
        else:
            count = 4 if compression == 6 else 3
            masks = list(struct.unpack_from("<" + "I" * count, data, at)) + [0] * (4 - count)
            at += 4 * count
    elif bits == 16:
        masks = [0x7C00, 0x03E0, 0x001F, 0]
    elif bits == 32:
        masks = [0xFF0000, 0xFF00, 0xFF, 0]
    palette = []
    if bits <= 8:
        size = 3 if header == 12 else 4
        count = min(used or 1 << bits, 1 << bits, (offset - at) // size)
        for k in range(count):
            b, g, r = data[at + size * k : at + size * k + 3]
            palette.append((r * 257, g * 257, b * 257, 65535))
    black = (0, 0, 0, 65535)
    pixels = [[(0, 0, 0, 0)] * width for _ in range(height)]
    rows = []  # pixel rows in the file's order

    def colour(index):
        return palette[index] if index < len(palette) else black

    if compression in (1, 2):
        at, x, y = offset, 0, 0
        row = [(0, 0, 0, 0)] * width
        while y < height and at + 1 < len(data):
            count, value = data[at], data[at + 1]
            at += 2
            if count:
                for k in range(count):
                    index = value if compression == 1 else (value >> 4 if k % 2 == 0 else value & 15)
                    if x < width:
                        row[x] = colour(index)
                    x += 1
            elif value == 0:
                rows.append(row)
                row, x, y = [(0, 0, 0, 0)] * width, 0, y + 1
            elif value == 1:
                break
            elif value == 2:
                dx, dy = data[at], data[at + 1]
                at += 2
                x += dx
                for _ in range(dy):
                    rows.append(row)
                    row, y = [(0, 0, 0, 0)] * width, y + 1
            else:
                size = value if compression == 1 else (value + 1) // 2
                for k in range(value):
                    index = data[at + k] if compression == 1 else (data[at + k // 2] >> 4 if k % 2 == 0 else data[at + k // 2] & 15)
                    if x < width:
                        row[x] = colour(index)
                    x += 1
                at += size + size % 2
        if y < height:
            rows.append(row)
        rows += [[(0, 0, 0, 0)] * width for _ in range(height - len(rows))]
    else:
        stride = (width * bits + 31) // 32 * 4
        fields = [field(m) for m in masks] if masks else None
        for y in range(height):
            line = data[offset + y * stride : offset + (y + 1) * stride]
            row = []
            for x in range(width):
                if bits <= 8:
                    bit = x * bits
                    row.append(colour(line[bit // 8] >> (8 - bits - bit % 8) & ((1 << bits) - 1)))
                elif bits == 24:
                    b, g, r = line[3 * x : 3 * x + 3]
                    row.append((r * 257, g * 257, b * 257, 65535))
                else:
                    pixel = int.from_bytes(line[x * bits // 8 : (x + 1) * bits // 8], "little")
                    r, g, b, a = (widen((pixel & m) >> s, n) for m, (s, n) in zip(masks, fields))
                    row.append((r, g, b, a if masks[3] else 65535))
            rows.append(row)
    for k, row in enumerate(rows):
        pixels[k if top_down else height - 1 - k] = row
    with open(sys.argv[2], "wb") as out:
        out.write(b"".join(struct.pack(">HHHH", *p) for row in pixels for p in row))


main()
