"""Writes the PNG reader's test files into a folder, with Python's own zlib and a PNG writer of
its own, independent of the reader: every colour type and bit depth, interlaced and not, with and
without tRNS, odd chunk layouts and deflate streams, and files broken in one known way each.
ImageMagick's convert writes more PNGs with libpng and decodes every file that is whole into 16-bit
RGBA beside it (NAME.rgba), as the picture the reader must give.

    make_pngs.py FOLDER          writes FOLDER/cases.txt and the files it names
    make_pngs.py --flat W H FOLDER writes FOLDER/flat.png: W x H pixels of one colour, compressed to little
    make_pngs.py --seeds FOLDER  writes the files of up to 4 KB alone, as a fuzzer's first inputs
    make_pngs.py --streams FOLDER writes zlib streams NAME.zlib of many kinds and what each
                                  inflates to, NAME.raw, and their names in streams.txt

cases.txt has a line for each file: its name, the outcome the reader must give, whether every
row comes, and for the files convert decodes "convert" and the header the file must have
(width, height, bit depth, colour type, interlaced), so that a file convert wrote otherwise than
it was asked shows.
"""
import concurrent.futures
import os
import random
import struct
import subprocess
import sys
import zlib

CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}
DEPTHS = {0: (1, 2, 4, 8, 16), 2: (8, 16), 3: (1, 2, 4, 8), 4: (8, 16), 6: (8, 16)}
ADAM7 = ((0, 0, 8, 8), (0, 4, 8, 8), (4, 0, 8, 4), (0, 2, 4, 4), (2, 0, 4, 2), (0, 1, 2, 2), (1, 0, 2, 1))
SIGNATURE = b"\x89PNG\r\n\x1a\n"


def chunk(kind, data, crc=None):
    if crc is None:
        crc = zlib.crc32(kind + data)
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", crc & 0xFFFFFFFF)


def ihdr(width, height, depth, colour, interlaced, compression=0, filtering=0):
    return chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour, compression, filtering, interlaced))


def pack_row(samples, depth):
    """One row of samples as PNG stores them: bits packed from the top of each byte, or 16-bit big-endian."""
    if depth == 16:
        return b"".join(struct.pack(">H", s) for s in samples)
    if depth == 8:
        return bytes(samples)
    out = bytearray()
    per_byte = 8 // depth
    for at in range(0, len(samples), per_byte):
        byte = 0
        group = samples[at : at + per_byte]
        for k, s in enumerate(group):
            byte |= s << (8 - depth * (k + 1))
        out.append(byte)
    return bytes(out)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else b if pb <= pc else c


def filtered(kind, row, prior, step):
    out = bytearray([kind])
    for i, x in enumerate(row):
        a = row[i - step] if i >= step else 0
        b = prior[i]
        c = prior[i - step] if i >= step else 0
        predictor = (0, a, b, (a + b) >> 1, paeth(a, b, c))[kind]
        out.append((x - predictor) & 255)
    return bytes(out)


def image_data(pixels, width, height, channels, depth, interlaced, filters=(0, 1, 2, 3, 4)):
    """The inflated image data of pixels[y][x] (a tuple of samples each), every row's filter taken in turn from filters."""
    step = max(1, channels * depth // 8)
    passes = ADAM7 if interlaced else ((0, 0, 1, 1),)
    out = bytearray()
    turn = 0
    for row0, column0, row_step, column_step in passes:
        columns = range(column0, width, column_step)
        if not columns or row0 >= height:
            continue
        prior = None
        for y in range(row0, height, row_step):
            samples = [s for x in columns for s in pixels[y][x]]
            row = pack_row(samples, depth)
            if prior is None:
                prior = bytes(len(row))
            out += filtered(filters[turn % len(filters)], row, prior, step)
            turn += 1
            prior = row
    return bytes(out)


def random_pixels(rng, width, height, channels, limit):
    return [[tuple(rng.randrange(limit) for _ in range(channels)) for _ in range(width)] for _ in range(height)]


def write(folder, name, data):
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


class Cases:
    def __init__(self, folder, seeds=False):
        self.folder = folder
        self.seeds = seeds
        self.lines = []
        self.decoded = []  # the files convert decodes

    def add(self, name, data, outcome="Complete", every_row=True, header=None):
        if self.seeds:
            if len(data) <= 4096:
                write(self.folder, name, data)
            return
        write(self.folder, name, data)
        line = f"{name} {outcome} {int(every_row)}"
        if header is not None:
            line += " convert " + " ".join(str(v) for v in header)
            self.decoded.append(name)
        self.lines.append(line)

    def finish(self):
        if self.seeds:
            return

        def decode(name):
            path = os.path.join(self.folder, name)
            subprocess.run(["convert", path, "-depth", "16", "-endian", "MSB", "rgba:" + path[:-4] + ".rgba"], check=True)

        with concurrent.futures.ThreadPoolExecutor(8) as pool:
            list(pool.map(decode, self.decoded))
        write(self.folder, "cases.txt", ("\n".join(self.lines) + "\n").encode())


def picture(rng, width, height, colour, depth, interlaced, transparency=False):
    """A PNG of random samples and its header, with the chunks it needs."""
    channels = CHANNELS[colour]
    chunks = [ihdr(width, height, depth, colour, interlaced)]
    if colour == 3:
        entries = max(1, (1 << depth) - 3) if depth > 1 else 2
        palette = bytes(rng.randrange(256) for _ in range(3 * entries))
        chunks.append(chunk(b"PLTE", palette))
        pixels = random_pixels(rng, width, height, 1, entries)
        if transparency:
            chunks.append(chunk(b"tRNS", bytes(rng.randrange(256) for _ in range(max(1, entries - 2)))))
    else:
        pixels = random_pixels(rng, width, height, channels, 1 << depth)
        if transparency:
            key = pixels[0][0]
            for y in range(0, height, 3):
                pixels[y][(y * 7) % width] = key
            chunks.append(chunk(b"tRNS", b"".join(struct.pack(">H", s) for s in key)))
    data = zlib.compress(image_data(pixels, width, height, channels, depth, interlaced), 9)
    chunks.append(chunk(b"IDAT", data))
    chunks.append(chunk(b"IEND", b""))
    return SIGNATURE + b"".join(chunks), (width, height, depth, colour, interlaced)


def split_idat(data, size):
    return [chunk(b"IDAT", data[at : at + size]) for at in range(0, len(data), size)]


def every_kind(cases, rng):
    for colour, depths in DEPTHS.items():
        for depth in depths:
            for interlaced in (0, 1):
                for width, height in ((1, 1), (5, 3), (37, 23)):
                    data, header = picture(rng, width, height, colour, depth, interlaced)
                    cases.add(f"c{colour}d{depth}i{interlaced}_{width}x{height}.png", data, header=header)
                if colour in (0, 2, 3):
                    data, header = picture(rng, 37, 23, colour, depth, interlaced, transparency=True)
                    cases.add(f"c{colour}d{depth}i{interlaced}_trns.png", data, header=header)


def layouts(cases, rng):
    """One picture's image data laid out and compressed in unusual but valid ways."""
    width, height = 61, 40
    pixels = random_pixels(rng, width, height, 4, 1 << 16)
    raw = image_data(pixels, width, height, 4, 16, 0)
    head = SIGNATURE + ihdr(width, height, 16, 6, 0)
    header = (width, height, 16, 6, 0)
    end = chunk(b"IEND", b"")

    def deflated(level=9, strategy=zlib.Z_DEFAULT_STRATEGY, data=raw):
        packer = zlib.compressobj(level, zlib.DEFLATED, 15, 9, strategy)
        return packer.compress(data) + packer.flush()

    best = deflated()
    cases.add("idat_one_byte_each.png", head + b"".join(split_idat(best, 1)) + end, header=header)
    cases.add("idat_empty_ones.png", head + chunk(b"IDAT", b"") + b"".join(split_idat(best, 1000)) +
              chunk(b"IDAT", b"") + chunk(b"IDAT", b"") + end, header=header)
    cases.add("stored_blocks.png", head + b"".join(split_idat(deflated(0), 7000)) + end, header=header)
    cases.add("fixed_huffman.png", head + chunk(b"IDAT", deflated(9, zlib.Z_FIXED)) + end, header=header)
    cases.add("huffman_only.png", head + chunk(b"IDAT", deflated(9, zlib.Z_HUFFMAN_ONLY)) + end, header=header)
    cases.add("run_lengths.png", head + chunk(b"IDAT", deflated(9, zlib.Z_RLE)) + end, header=header)
    # Full flushes put a stored block of no bytes between the blocks.
    packer = zlib.compressobj(6)
    flushed = b"".join(packer.compress(raw[at : at + 999]) + packer.flush(zlib.Z_FULL_FLUSH)
                       for at in range(0, len(raw), 999)) + packer.flush()
    cases.add("full_flushes.png", head + chunk(b"IDAT", flushed) + end, header=header)
    # Ancillary chunks, known and not, before and after the image data, one with a wrong CRC, and
    # bytes after IEND, which are never read.
    extras = (chunk(b"tEXt", b"Comment\x00made by hand") + chunk(b"gAMA", struct.pack(">I", 45455)) +
              chunk(b"prVt", bytes(300)) + chunk(b"tIME", bytes(7), crc=0))
    cases.add("ancillary_chunks.png", head + extras + chunk(b"IDAT", best) + chunk(b"zzZz", b"after") + end +
              b"anything after IEND", header=header)
    # Rows far apart that repeat, so that matches reach back the whole window.
    wide_width, wide_height = 2000, 60
    block = [tuple(rng.randrange(256) for _ in range(3)) for _ in range(wide_width)]
    wide_pixels = [block if y % 5 == 0 else [tuple(rng.randrange(256) for _ in range(3)) for _ in range(wide_width)]
                   for y in range(wide_height)]
    wide = image_data(wide_pixels, wide_width, wide_height, 3, 8, 0, filters=(0,))
    cases.add("far_matches.png", SIGNATURE + ihdr(wide_width, wide_height, 8, 2, 0) +
              chunk(b"IDAT", zlib.compress(wide, 9)) + end, header=(wide_width, wide_height, 8, 2, 0))
    # A palette in an RGB picture and APNG's chunks: both ignored, the picture is IDAT's.
    rgb_pixels = random_pixels(rng, 20, 10, 3, 256)
    rgb = zlib.compress(image_data(rgb_pixels, 20, 10, 3, 8, 1))
    cases.add("rgb_with_palette.png", SIGNATURE + ihdr(20, 10, 8, 2, 1) + chunk(b"PLTE", bytes(range(30))) +
              chunk(b"acTL", struct.pack(">II", 1, 0)) + chunk(b"IDAT", rgb) + end, header=(20, 10, 8, 2, 1))
    # A palette picture with tRNS longer than its palette, which is ignored, and one with more
    # palette entries than its depth reaches, whose extra entries are.
    indices = random_pixels(rng, 11, 7, 1, 4)
    small = zlib.compress(image_data(indices, 11, 7, 1, 2, 0))
    cases.add("trns_past_palette.png", SIGNATURE + ihdr(11, 7, 2, 3, 0) + chunk(b"PLTE", bytes(range(12))) +
              chunk(b"tRNS", bytes(5)) + chunk(b"IDAT", small) + end, header=(11, 7, 2, 3, 0))
    cases.add("palette_past_depth.png", SIGNATURE + ihdr(11, 7, 2, 3, 0) + chunk(b"PLTE", bytes(range(60))) +
              chunk(b"IDAT", small) + end, header=(11, 7, 2, 3, 0))
    # Indices 2 and 3 past a palette of two entries: opaque black.
    cases.add("index_past_palette.png", SIGNATURE + ihdr(4, 1, 2, 3, 0) + chunk(b"PLTE", bytes(range(10, 16))) +
              chunk(b"IDAT", zlib.compress(bytes([0, 0b00011011]))) + end)
    # A small file of many chunks, whose every prefix is cut short.
    cases.add("small_split.png", SIGNATURE + ihdr(7, 5, 8, 6, 1) + chunk(b"tEXt", b"a\x00b") +
              b"".join(split_idat(zlib.compress(image_data(random_pixels(rng, 7, 5, 4, 256), 7, 5, 4, 8, 1)), 9)) +
              chunk(b"tEXt", b"c\x00d") + end, header=(7, 5, 8, 6, 1))
    # More image data than the rows take.
    cases.add("data_past_rows.png", head + chunk(b"IDAT", zlib.compress(raw + bytes(500))) + end, header=header)


def faults(cases, rng):
    """Files broken in one way each, with the outcome the reader must give."""
    width, height = 9, 6
    pixels = random_pixels(rng, width, height, 3, 256)
    raw = image_data(pixels, width, height, 3, 8, 0)
    row = len(raw) // height
    head = SIGNATURE + ihdr(width, height, 8, 2, 0)
    good = zlib.compress(raw)
    idat = chunk(b"IDAT", good)
    end = chunk(b"IEND", b"")

    def case(name, data, outcome, every_row=False):
        cases.add(name, data, outcome, every_row)

    case("crc_ihdr.png", SIGNATURE + ihdr(width, height, 8, 2, 0)[:-1] + b"\x00" + idat + end, "Corrupt")
    case("crc_idat.png", head + chunk(b"IDAT", good, crc=1) + end, "Corrupt", True)
    case("crc_iend.png", head + idat + chunk(b"IEND", b"", crc=1), "Corrupt", True)
    case("crc_plte.png", SIGNATURE + ihdr(width, height, 8, 3, 0) + chunk(b"PLTE", bytes(30), crc=7) +
         idat + end, "Corrupt")
    case("adler.png", head + chunk(b"IDAT", good[:-1] + bytes([good[-1] ^ 1])) + end, "Corrupt", True)
    # Bytes after the zlib stream in the last IDAT, which the inflater does not ask for: a few in
    # the block it read, and many past it. The chunk's CRC covers them all the same.
    for name, after in (("after_stream", bytes(range(1, 17))), ("long_after_stream", bytes(100000))):
        case(f"{name}.png", head + chunk(b"IDAT", good + after) + end, "Complete", True)
        case(f"crc_{name}.png", head + chunk(b"IDAT", good + after, crc=1) + end, "Corrupt", True)
    case("zlib_method.png", head + chunk(b"IDAT", bytes([0x77]) + good[1:]) + end, "Corrupt")
    case("zlib_dictionary.png", head + chunk(b"IDAT", b"\x78\xbb" + good[2:]) + end, "Corrupt")
    case("block_type_3.png", head + chunk(b"IDAT", b"\x78\x01\x07\x00") + end, "Corrupt")
    bad_filter = bytearray(raw)
    bad_filter[3 * row] = 5
    case("filter_type_5.png", head + chunk(b"IDAT", zlib.compress(bytes(bad_filter))) + end, "Corrupt")
    case("short_stream.png", head + chunk(b"IDAT", zlib.compress(raw[: 4 * row])) + end, "Corrupt")
    case("idat_ends_early.png", head + chunk(b"IDAT", good[: len(good) // 2]) + end, "Corrupt")
    case("stream_unended.png", head + chunk(b"IDAT", good[:-4]) + end, "Corrupt", True)
    case("critical_unknown.png", head + chunk(b"CrIT", b"") + idat + end, "Unsupported")
    case("critical_unknown_after.png", head + idat + chunk(b"CrIT", b"") + end, "Unsupported", True)
    case("ancillary_crc_after.png", head + idat + chunk(b"teXt", b"x", crc=3) + end, "Complete", True)
    case("no_palette.png", SIGNATURE + ihdr(width, height, 8, 3, 0) + idat + end, "Corrupt")
    case("palette_twice.png", SIGNATURE + ihdr(width, height, 8, 3, 0) + chunk(b"PLTE", bytes(3)) +
         chunk(b"PLTE", bytes(3)) + idat + end, "Corrupt")
    case("palette_length.png", SIGNATURE + ihdr(width, height, 8, 3, 0) + chunk(b"PLTE", bytes(4)) + idat + end,
         "Corrupt")
    case("palette_after_idat.png", head + idat + chunk(b"PLTE", bytes(3)) + end, "Corrupt", True)
    case("iend_first.png", head + end + idat, "Corrupt")
    case("ihdr_not_first.png", SIGNATURE + chunk(b"gAMA", bytes(4)) + ihdr(width, height, 8, 2, 0) + idat + end,
         "Corrupt")
    case("ihdr_twice.png", head + ihdr(width, height, 8, 2, 0) + idat + end, "Corrupt")
    case("ihdr_length.png", SIGNATURE + chunk(b"IHDR", ihdr(width, height, 8, 2, 0)[8:-4] + b"\x00") + idat + end,
         "Corrupt")
    case("iend_data.png", head + idat + chunk(b"IEND", b"x"), "Corrupt", True)
    case("chunk_length.png", head + b"\x80\x00\x00\x00IDAT" + good, "Corrupt")
    case("chunk_name.png", head + chunk(b"ID4T", good) + end, "Corrupt")
    case("not_png.png", b"GIF89a" + bytes(40), "OtherFormat")
    case("empty.png", b"", "OtherFormat")
    case("signature_only.png", SIGNATURE, "CutShort")
    for name, fields, outcome in (
        ("width_0.png", (0, 6, 8, 2, 0), "Corrupt"),
        ("height_0.png", (9, 0, 8, 2, 0), "Corrupt"),
        ("width_2_31.png", (1 << 31, 6, 8, 2, 0), "Corrupt"),
        ("depth_3.png", (9, 6, 3, 0, 0), "Corrupt"),
        ("rgb_depth_4.png", (9, 6, 4, 2, 0), "Corrupt"),
        ("palette_depth_16.png", (9, 6, 16, 3, 0), "Corrupt"),
        ("colour_type_1.png", (9, 6, 8, 1, 0), "Corrupt"),
        ("colour_type_7.png", (9, 6, 8, 7, 0), "Corrupt"),
        ("interlace_2.png", (9, 6, 8, 2, 2), "Unsupported"),
        ("width_largest.png", ((1 << 31) - 1, 6, 8, 2, 0), "TooLarge"),
        ("width_past_bound.png", ((1 << 18) + 1, 1, 1, 0, 0), "TooLarge"),
        ("height_largest.png", (9, (1 << 31) - 1, 8, 2, 0), "TooLarge"),
        ("pixels_past_bound.png", (32769, 32768, 1, 0, 0), "TooLarge"),
        ("pixels_bound.png", (32768, 32768, 1, 0, 0), "Corrupt"),
    ):
        case(name, SIGNATURE + ihdr(*fields) + idat + end, outcome)
    case("compression_1.png", SIGNATURE + ihdr(width, height, 8, 2, 0, compression=1) + idat + end, "Unsupported")
    case("filter_method_1.png", SIGNATURE + ihdr(width, height, 8, 2, 0, filtering=1) + idat + end, "Unsupported")
    # A picture of 2^30 rows of one pixel, with the image data of a few: the rows that are there come.
    case("height_tall.png", SIGNATURE + ihdr(1, 1 << 30, 8, 2, 0) + chunk(b"IDAT", zlib.compress(b"\0\1\2\3" * 42)) +
         end, "Corrupt")
    # The widest picture taken: one row of 2^18 one-bit pixels.
    widest = 1 << 18
    cases.add("width_bound.png", SIGNATURE + ihdr(widest, 1, 1, 0, 0) +
              chunk(b"IDAT", zlib.compress(b"\x00" + bytes(widest // 8))) + end, "Complete", True)


def written_by_convert(cases):
    """PNGs that ImageMagick writes through libpng, of each colour type and bit depth it is told to use."""
    width, height = 41, 29
    source = ["-seed", "7", "-size", f"{width}x{height}", "plasma:"]
    grey = ["-colorspace", "gray"]
    alpha = ["(", "-size", f"{width}x{height}", "gradient:", "-rotate", "90", ")", "-alpha", "off",
             "-compose", "copy_opacity", "-composite"]
    for colour, depth, options in (
        (0, 1, grey + ["-threshold", "50%"]),
        (0, 2, grey + ["-posterize", "4"]),
        (0, 4, grey + ["-posterize", "16"]),
        (0, 8, grey),
        (0, 16, grey),
        (2, 8, []),
        (2, 16, []),
        (3, 2, ["+dither", "-colors", "3", "-type", "Palette"]),  # asked for a depth, convert will not use one below 8
        (3, 4, ["+dither", "-colors", "12", "-type", "Palette"]),
        (3, 8, ["-colors", "200"]),
        (4, 8, grey + alpha),
        (4, 16, grey + alpha),
        (6, 8, alpha),
        (6, 16, alpha),
    ):
        for interlaced in (0, 1):
            name = f"convert_c{colour}d{depth}i{interlaced}.png"
            path = os.path.join(cases.folder, name)
            told = [] if "Palette" in options else ["-define", f"png:color-type={colour}",
                                                    "-define", f"png:bit-depth={depth}"]
            subprocess.run(["convert", *source, *options, *told, "-interlace", "PNG" if interlaced else "none", path],
                           check=True)
            with open(path, "rb") as f:
                cases.add(name, f.read(), header=(width, height, depth, colour, interlaced))


def flat(width, height, path):
    """A picture of one colour: each row its filter byte and zeros, so that the stream is a few bytes a row."""
    packer = zlib.compressobj(9)
    row = bytes(1 + 3 * width)
    with open(path, "wb") as f:
        f.write(SIGNATURE + ihdr(width, height, 8, 2, 0))
        data = bytearray()
        for _ in range(height):
            data += packer.compress(row)
        data += packer.flush()
        f.write(chunk(b"IDAT", bytes(data)) + chunk(b"IEND", b""))


def streams(folder):
    """zlib streams of every block kind and strategy, with small and whole windows and flushes between blocks."""
    rng = random.Random(1951)
    words = [bytes(rng.choice(b"abcdefghij ") for _ in range(rng.randrange(2, 9))) for _ in range(300)]
    text = b" ".join(rng.choice(words) for _ in range(20000))
    noise = bytes(rng.randrange(256) for _ in range(70000))
    window = bytes(rng.randrange(256) for _ in range(32000))
    data = {"empty": b"", "one": b"x", "text": text, "short_text": text[:3000], "noise": noise,
            "zeros": bytes(1 << 20), "far": window * 3 + text[:5000], "mixed": text[:40000] + noise[:30000] + text}
    names = []

    def add(name, raw, stream):
        write(folder, name + ".zlib", stream)
        write(folder, name + ".raw", raw)
        names.append(name)

    for name, raw in data.items():
        for level in (0, 1, 6, 9):
            add(f"{name}_level{level}", raw, zlib.compress(raw, level))
        for strategy, label in ((zlib.Z_FIXED, "fixed"), (zlib.Z_HUFFMAN_ONLY, "huffman"), (zlib.Z_RLE, "rle"),
                                (zlib.Z_FILTERED, "filtered")):
            packer = zlib.compressobj(9, zlib.DEFLATED, 15, 9, strategy)
            add(f"{name}_{label}", raw, packer.compress(raw) + packer.flush())
    for bits in (9, 12):
        packer = zlib.compressobj(9, zlib.DEFLATED, bits)
        add(f"text_window{bits}", text, packer.compress(text) + packer.flush())
    packer = zlib.compressobj(6)
    flushed = b""
    for at in range(0, len(text), 7777):
        flushed += packer.compress(text[at : at + 7777]) + packer.flush(zlib.Z_SYNC_FLUSH if at % 2 else zlib.Z_FULL_FLUSH)
    add("text_flushed", text, flushed + packer.flush())
    write(folder, "streams.txt", ("\n".join(names) + "\n").encode())


def main():
    if sys.argv[1] == "--flat":
        flat(int(sys.argv[2]), int(sys.argv[3]), os.path.join(sys.argv[4], "flat.png"))
        return
    if sys.argv[1] == "--streams":
        streams(sys.argv[2])
        return
    seeds = sys.argv[1] == "--seeds"
    cases = Cases(sys.argv[-1], seeds)
    rng = random.Random(65)
    every_kind(cases, rng)
    if not seeds:
        written_by_convert(cases)
    layouts(cases, rng)
    faults(cases, rng)
    cases.finish()


main()
