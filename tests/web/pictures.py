"""Pictures and display tables for the page's tests and its measurements, built in memory."""

import struct
import zlib

SIZE_LINE = b'; Gr\xf6\xdfe (X*Y): '

RED, GREEN, BLUE, YELLOW, WHITE, BLACK = (255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0), (255, 255, 255), (0, 0, 0)


# Pictures: (width, height, pixels), the pixels top row first as (red, green, blue[, alpha]).

def test_pattern(width, height):
    """Every pixel differs from its neighbours; rows and channels differ."""
    return width, height, [((x * y + 3 * x + 200) & 255, (y * 13 + 40) & 255, (x * 7 + y) & 255)
                           for y in range(height) for x in range(width)]


def bmp(picture, bits=24, top_down=False, offset=54, trailer=b''):
    """An uncompressed BMP: 24-bit rows padded with nonzero bytes, or 32-bit with alpha 255."""
    width, height, pixels = picture
    row_size = (width * bits // 8 + 3) // 4 * 4
    rows = []
    for y in (range(height) if top_down else reversed(range(height))):
        row = b''.join(bytes((b, g, r)) + (b'\xff' if bits == 32 else b'')
                       for r, g, b, *_ in pixels[y * width:(y + 1) * width])
        rows.append(row + b'\xee' * (row_size - len(row)))
    data = b''.join(rows)
    header = b'BM' + struct.pack('<IHHI', offset + len(data) + len(trailer), 0, 0, offset)
    header += struct.pack('<IiiHHIIiiII', 40, width, -height if top_down else height, 1, bits, 0,
                          len(data), 2835, 2835, 0, 0)
    return header + b'\xa5' * (offset - len(header)) + data + trailer


def png_chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))


def png(picture):
    """A PNG of red, green, blue and alpha (alpha 255 where a pixel has none)."""
    width, height, pixels = picture
    raw = b''.join(b'\0' + bytes(v for pixel in pixels[y * width:(y + 1) * width] for v in (tuple(pixel) + (255,))[:4])
                   for y in range(height))
    return (b'\x89PNG\r\n\x1a\n' + png_chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0))
            + png_chunk(b'IDAT', zlib.compress(raw)) + png_chunk(b'IEND', b''))


def png16(width, height, samples):
    """A 16-bit RGB PNG whose sample k of a pixel is samples(x, y, k), from 0 to 65535."""
    raw = b''.join(b'\0' + b''.join(struct.pack('>HHH', *(samples(x, y, k) for k in range(3))) for x in range(width))
                   for y in range(height))
    return (b'\x89PNG\r\n\x1a\n' + png_chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 16, 2, 0, 0, 0))
            + png_chunk(b'IDAT', zlib.compress(raw)) + png_chunk(b'IEND', b''))


def quartered_png(width, height):
    """A palette PNG of any size, made row by row: red, green / blue, white quarters."""
    top = b'\0' + bytes([0]) * (width // 2) + bytes([1]) * (width - width // 2)
    bottom = b'\0' + bytes([2]) * (width // 2) + bytes([3]) * (width - width // 2)
    compressor = zlib.compressobj(9)
    data = b''.join(compressor.compress(top if y < height // 2 else bottom) for y in range(height)) + compressor.flush()
    return (b'\x89PNG\r\n\x1a\n' + png_chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 3, 0, 0, 0))
            + png_chunk(b'PLTE', bytes(RED + GREEN + BLUE + WHITE)) + png_chunk(b'IDAT', data) + png_chunk(b'IEND', b''))


def with_orientation(jpeg, orientation):
    """The JPEG with an EXIF block whose only entry is its orientation."""
    tiff = b'MM\0*\0\0\0\x08' + struct.pack('>HHHIHH', 1, 0x0112, 3, 1, orientation, 0) + b'\0\0\0\0'
    exif = b'Exif\0\0' + tiff
    return jpeg[:2] + b'\xff\xe1' + struct.pack('>H', len(exif) + 2) + exif + jpeg[2:]


def bordered(width, height, inside):
    """A picture with a red band left, blue right, green on top and yellow below, each a tenth of
    its side, and `inside(x, y)` in between: which bands a fitting keeps shows."""
    def pixel(x, y):
        if x < width // 10:
            return RED + (255,)
        if x >= width - width // 10:
            return BLUE + (255,)
        if y < height // 10:
            return GREEN + (255,)
        if y >= height - height // 10:
            return YELLOW + (255,)
        return inside(x, y)
    return width, height, [pixel(x, y) for y in range(height) for x in range(width)]


def turned(picture, degrees, mirrored=False):
    """The picture turned clockwise, then mirrored left to right."""
    width, height, pixels = picture
    for _ in range(degrees // 90):
        pixels = [pixels[(height - 1 - x) * width + y] for y in range(width) for x in range(height)]
        width, height = height, width
    if mirrored:
        pixels = [pixels[y * width + width - 1 - x] for y in range(height) for x in range(width)]
    return width, height, pixels


def pack(rgb):
    red, green, blue = rgb[:3]
    return (red >> 3) << 11 | (green >> 2) << 5 | blue >> 3


def widen(word):
    red, green, blue = word >> 11, word >> 5 & 63, word & 31
    return red << 3 | red >> 2, green << 2 | green >> 4, blue << 3 | blue >> 2


def table_of(width, height, words):
    """S65.h of words top row first: CR LF, no line end after the last row."""
    rows = [b'.db ' + b', '.join(b'0x%02x, 0x%02x' % (w >> 8, w & 255) for w in words[y * width:(y + 1) * width])
            + b'  ' for y in range(height)]
    return b'\r\n'.join([SIZE_LINE + b'%d*%d' % (width, height)] + (rows or [b'.db ']))


def packed_table(picture):
    width, height, pixels = picture
    return table_of(width, height, [pack(p) for p in pixels])


def words_of(table):
    """The words of a table as bmp2s65 writes it, top row first, and its size."""
    lines = table.split(b'\r\n')
    width, height = (int(n) for n in lines[0][len(SIZE_LINE):].split(b'*'))
    entries = [int(e, 16) for line in lines[1:] for e in line[4:].rstrip(b' ').split(b', ') if e]
    return width, height, [entries[k] << 8 | entries[k + 1] for k in range(0, len(entries), 2)]


def shown(table):
    """The colours the display shows for a table: (width, height, pixels top row first)."""
    width, height, words = words_of(table)
    return width, height, [widen(w) for w in words]


def bitmap_pixels(data):
    """The pixels of a bottom-up 24-bit BMP as s65vorschau writes it, top row first."""
    offset, = struct.unpack_from('<I', data, 10)
    width, height = struct.unpack_from('<ii', data, 18)
    row_size = (3 * width + 3) // 4 * 4
    pixels = []
    for y in range(height):
        row = offset + (height - 1 - y) * row_size
        pixels += [(data[row + 3 * x + 2], data[row + 3 * x + 1], data[row + 3 * x]) for x in range(width)]
    return width, height, pixels


def near(found, colour, tolerance):
    return max(abs(a - b) for a, b in zip(found, colour)) <= tolerance
