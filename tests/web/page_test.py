"""The web page bmp2s65.html, loaded from file:// in the browser that BMP2S65_WEB_BROWSER names
(Chromium or Firefox, see browsers.py) and driven as a user drives it.

Its S65.h is compared byte for byte with what the native bmp2s65 writes for the same file, its
display picture and preview bitmap with what s65vorschau makes of that table, and what it says of a
table with what s65vorschau says; fitted, turned and dithered tables are checked against the source
picture. Every file lives in a temporary folder of the test. The environment names the page
(BMP2S65_WEB_PAGE), the native programs (BMP2S65_BINARY, S65VORSCHAU_BINARY) and the BMP Suite's
folder (BMP2S65_BMPSUITE, optional).
"""

import base64
import io
import os
import pathlib
import re
import statistics
import subprocess
import tempfile
import unittest
import zipfile

from browsers import BROWSERS, FIREFOX, IDLE, PAGE, Chromium, Firefox, resident, wait_for
from pictures import (BLACK, BLUE, GREEN, RED, SIZE_LINE, WHITE, YELLOW, bitmap_pixels, bmp, bordered, near, pack,
                      packed_table, png, png16, quartered_png, shown, table_of, test_pattern, turned, widen,
                      with_orientation, words_of)

BROWSER = BROWSERS[os.environ.get('BMP2S65_WEB_BROWSER', 'Chromium')]
TOOL = os.environ['BMP2S65_BINARY']
PREVIEW = os.environ['S65VORSCHAU_BINARY']
SOURCES = pathlib.Path(__file__).resolve().parents[2]
DISPLAY = (176, 132)
HEAP_BOUND = 64 * 1024 * 1024


# The native programs, each run in a temporary folder of its own.

def bmp2s65(name, data):
    """What bmp2s65 says between naming the target and its key wait, and its S65.h (None for none),
    with the name piped in."""
    with tempfile.TemporaryDirectory() as folder:
        work = pathlib.Path(folder)
        (work / name).write_bytes(data)
        run = subprocess.run([TOOL], input=name.encode() + b'\n', cwd=work, capture_output=True, timeout=60)
        target = work / 'S65.h'
        said = run.stdout.decode('latin-1').split('Zieldatei: S65.h\n\n', 1)[1]
        return said[:said.rindex('\n\n')].strip('\n'), target.read_bytes() if target.exists() else None


def s65vorschau(table, name='S65.h'):
    """What s65vorschau says of a table of that name, and the picture it writes (None for none)."""
    with tempfile.TemporaryDirectory() as folder:
        work = pathlib.Path(folder)
        (work / name).write_bytes(table)
        run = subprocess.run([PREVIEW, name], cwd=work, capture_output=True, timeout=60)
        pictures = [path for path in work.iterdir() if path.name != name]
        return run.stdout.decode().strip('\n'), pictures[0].read_bytes() if pictures else None


def convert(*arguments):
    subprocess.run(['convert'] + [str(argument) for argument in arguments], check=True)


class PageTestCase(unittest.TestCase):
    """Each test has a browser of its own, on the page, and a temporary folder for its files."""

    log_requests = False

    def setUp(self):
        if BROWSER is Firefox and not FIREFOX:
            self.skipTest('firefox-esr is not installed')
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = pathlib.Path(folder.name)
        self.page = BROWSER(self.folder, log_requests=self.log_requests)
        self.addCleanup(self.page.close)

    def choose(self, name, data):
        self.page.choose_bytes(self.folder, name, data)

    def offered(self):
        """The table on offer, after checking that the display picture and the preview bitmap are
        what s65vorschau makes of it."""
        table = self.page.download('tabelle')
        if table is None:
            self.assertIsNone(self.page.download('vorschaubild'))
            return None
        preview = s65vorschau(table)[1]
        self.assertEqual(self.page.download('vorschaubild'), preview)
        if preview is not None:
            width, height, pixels = bitmap_pixels(preview)
            self.assertEqual(self.page.canvas(), (width, height, [p + (255,) for p in pixels]),
                             'the display picture is not what s65vorschau shows')
        return table

    def assert_fitted(self, table, words=None, size=DISPLAY):
        """The words of a table of `size`, which must be `words` when given."""
        self.assertIsNotNone(table, 'no table offered')
        width, height, found = words_of(table)
        self.assertEqual((width, height), size)
        if words is not None:
            self.assertEqual(table, table_of(*size, words))
        return found

    def assert_no_table(self, *said):
        """No table on offer: `meldung` looks like an error and says each of `said`."""
        self.assertIsNone(self.offered())
        self.assertTrue(self.page.is_error(), self.page.message())
        self.assertTrue(self.page.js("return document.getElementById('kopieren').disabled"))
        for text in said:
            self.assertIn(text, self.page.message())

    def assert_picture_made(self, message):
        """What the page says of a table it made of a picture: its name, format and size first,
        no line of alarm."""
        self.assertRegex(message.split('\n')[0], r'^[^:]+: [A-Za-z]+, \d+ x \d+ Pixel', message)
        self.assertFalse([line for line in message.split('\n') if line.startswith('!!')], message)
        self.assertFalse(self.page.is_error(), message)


# bmp2s65's refusals and how the page puts them in words.
REASONS = {
    '!! Keine unkomprimierte 24-Bit-Bitmap !!': 'keine unkomprimierte 24-Bit-Bitmap',
    '!! Bild zu gross: hoechstens 38720 Pixel !!': 'mehr als 38720 Pixel',
    '!! Datei zu kurz: kein vollstaendiger Bitmap-Kopf !!': 'kein vollständiger Bitmap-Kopf',
}


class PageConverts(PageTestCase):
    """A bitmap that bmp2s65 converts gives its very table and reports; one it refuses is read by
    the core and cut to the display, and the page says why."""

    def assert_as_bmp2s65(self, name, data):
        said, table = bmp2s65(name, data)
        self.choose(name, data)
        offered = self.offered()
        message = self.page.message()
        if table is not None:
            self.assertEqual(message, name + ': wie bmp2s65\n' + said)
            self.assertEqual(offered, table, 'S65.h differs from bmp2s65\'s')
            self.assertFalse(self.page.is_error())
            return 'converted'
        refusal = said.split('\n')[-1] if data.startswith(b'BM') else None
        if offered is None:
            self.assert_no_table('!! ' + name + ': ')
            return 'unreadable'
        self.assert_picture_made(message)
        if refusal:
            self.assertIn('bmp2s65 nimmt sie nicht (%s), die Seite liest sie selbst' % REASONS[refusal], message)
        self.assertIn('Automatisch: Zuschneiden auf 176 x 132', message)
        self.assert_fitted(offered)
        return 'fitted'

    def testBmpSuite(self):
        folder = os.environ.get('BMP2S65_BMPSUITE', '')
        if not os.path.isdir(folder):
            self.skipTest('BMP2S65_BMPSUITE does not name the folder of the BMP Suite: suite not run')
        outcomes = {}
        for path in sorted(pathlib.Path(folder).rglob('*.bmp')):
            with self.subTest(path.name):
                outcome = self.assert_as_bmp2s65(path.name, path.read_bytes())
                outcomes[outcome] = outcomes.get(outcome, 0) + 1
        print('BMP Suite:', outcomes)
        self.assertGreater(outcomes.get('converted', 0), 0)
        self.assertGreater(outcomes.get('fitted', 0), 0)

    def testGeneratedBitmaps(self):
        display = test_pattern(*DISPLAY)
        cases = [('width%d.bmp' % w, bmp(test_pattern(w, 3)), 'fertig') for w in range(1, 6)] + [
            ('display.bmp', bmp(display), 'fertig'),
            ('topdown.bmp', bmp(display, top_down=True), 'fertig'),
            ('offset138.bmp', bmp(display, offset=138), 'fertig'),
            ('cutshort.bmp', bmp(display)[:40000], '!! Datei zu kurz: fehlende Pixel als 0x00 geschrieben !!'),
            ('profile.bmp', bmp(display, trailer=b'\x01' * 7), 'Decodierungsfehler!!'),
            ('full.bmp', bmp(test_pattern(220, 176)), 'fertig'),  # all 38720 pixels the stores hold
            ('leer.bmp', bmp((0, 4, [])), 'fertig'),  # no pixels: a size line and ".db " alone
        ]
        for name, data, said in cases:
            with self.subTest(name):
                self.assertEqual(self.assert_as_bmp2s65(name, data), 'converted')
                self.assertIn(said, self.page.message())

    def testRefusedBitmapsAreFitted(self):
        # Twice the display each way: covering it halves the picture, each pixel the mean of four.
        width, height, pixels = test_pattern(2 * DISPLAY[0], 2 * DISPLAY[1])
        halved = []
        for y in range(0, height, 2):
            for x in range(0, width, 2):
                block = [pixels[(y + dy) * width + x + dx] for dy in (0, 1) for dx in (0, 1)]
                halved.append(pack([(sum(p[k] for p in block) + 2) // 4 for k in range(3)]))
        display = test_pattern(*DISPLAY)
        cases = [
            ('gross.bmp', bmp((width, height, pixels)), 'mehr als 38720 Pixel', halved),
            ('alpha.bmp', bmp(display, bits=32), 'keine unkomprimierte 24-Bit-Bitmap', [pack(p) for p in display[2]]),
            ('bild.png', png(display), 'bild.png: PNG, 176 x 132 Pixel', [pack(p) for p in display[2]]),
        ]
        for name, data, reason, words in cases:
            with self.subTest(name):
                self.assertEqual(self.assert_as_bmp2s65(name, data), 'fitted')
                self.assertIn(reason, self.page.message())
                self.assert_fitted(self.offered(), words)

    def testNoHiddenState(self):
        # A 24-bit bitmap of another size and shape: the same file and the same choices give the
        # same table, whatever was chosen before; `auto` and `original` give bmp2s65's own.
        data = bmp(test_pattern(200, 100))
        exact = bmp2s65('quer.bmp', data)[1]
        self.choose('quer.bmp', data)
        self.assertEqual(self.offered(), exact)
        tables = {}
        for choice in ('einpassen', 'auto', 'zuschneiden', 'original', 'verzerren', 'auto', 'einpassen', 'zuschneiden'):
            with self.subTest(choice):
                self.page.set('anpassen', choice)
                table = self.offered()
                self.assertEqual(table, tables.setdefault(choice, table))
        self.assertEqual(tables['auto'], exact)
        self.assertEqual(tables['original'], exact)
        for choice in ('zuschneiden', 'einpassen', 'verzerren'):
            self.assert_fitted(tables[choice])
        self.assertEqual(len({tables[choice] for choice in ('zuschneiden', 'einpassen', 'verzerren')}), 3)
        # Chosen again with a fitting already set, the file gives that fitting's table.
        self.page.set('anpassen', 'einpassen')
        self.choose('quer.bmp', data)
        self.assertEqual(self.offered(), tables['einpassen'])

    def testTurnMirrorAndDitherTakeTheBitmapsOwnPixels(self):
        picture = test_pattern(30, 20)
        data = bmp(picture)
        self.choose('klein.bmp', data)
        self.page.set('drehen', '90')
        table = self.offered()
        self.assertEqual(table, packed_table(turned(picture, 90)))
        message = self.page.message()
        for said in ('klein.bmp: 24-Bit-Bitmap, 30 x 20 Pixel, wie von bmp2s65 gelesen',
                     'Zielgröße und Skalierung gelten hier nicht', 'Gedreht um 90° im Uhrzeigersinn'):
            self.assertIn(said, message)
        # Target size and scaling do not apply to it in `auto`.
        self.page.set('breite', '100')
        self.page.set('skalierung', 'pixel')
        self.assertEqual(self.offered(), table)
        self.page.set('drehen', '0')
        self.page.set('spiegeln', True)
        self.assertEqual(self.offered(), packed_table(turned(picture, 0, mirrored=True)))
        self.assertIn('Gespiegelt', self.page.message())
        # A bitmap stored top-down dithers as its bottom-up copy does.
        self.page.set('spiegeln', False)
        for dithering in ('fehlerverteilung', 'geordnet'):
            with self.subTest(dithering):
                self.page.set('dithering', dithering)
                self.choose('klein.bmp', data)
                bottom_up = self.assert_fitted(self.offered(), size=(30, 20))
                self.choose('oben.bmp', bmp(picture, top_down=True))
                self.assertEqual(self.assert_fitted(self.offered(), size=(30, 20)), bottom_up)
                self.assertNotEqual(self.offered(), packed_table(picture))
        # A bitmap cut short keeps its warning and its table.
        self.page.set('dithering', 'aus')
        self.page.set('drehen', '180')
        self.choose('kurz.bmp', data[:1000])
        self.assertIn('!! Datei zu kurz: fehlende Pixel als 0x00 geschrieben !!', self.page.message())
        self.assert_fitted(self.offered(), size=(30, 20))
        self.assertFalse(self.page.is_error())


class PageFits(PageTestCase):
    """Pictures the browser decodes, in every fitting and size, scaled, turned, on the background."""

    # Points of the 176 x 132 frame for a 400 x 200 bordered picture, and what each fitting shows
    # there: covering cuts the sides off, fitting whole leaves 22 rows above and below.
    POINTS = {
        'zuschneiden': {(2, 66): 'inside', (173, 66): 'inside', (88, 4): GREEN, (88, 127): YELLOW},
        'einpassen': {(88, 5): 'background', (88, 126): 'background', (5, 66): RED, (170, 66): BLUE,
                      (88, 25): GREEN, (88, 106): YELLOW, (88, 66): 'inside'},
        'verzerren': {(5, 66): RED, (170, 66): BLUE, (88, 1): GREEN, (88, 130): YELLOW, (88, 66): 'inside'},
    }

    def assert_fittings(self, name, data, inside, tolerance):
        """Each point shows its band's colour within `tolerance`, or the background, or what
        `inside` takes for the picture's inside."""
        self.page.set('hintergrund', '#336699')
        self.choose(name, data)
        background = widen(pack((0x33, 0x66, 0x99)))
        for fitting, points in self.POINTS.items():
            with self.subTest(fitting=fitting):
                self.page.set('anpassen', fitting)
                table = self.offered()
                self.assert_fitted(table)
                width, _, pixels = shown(table)
                for (x, y), expected in points.items():
                    found = pixels[y * width + x]
                    if expected == 'inside':
                        shows = inside(found)
                    else:
                        shows = near(found, background if expected == 'background' else expected, tolerance)
                    self.assertTrue(shows, '%s at %d, %d: %s, not %s' % (fitting, x, y, found, expected))
                self.assertIn(fitting.capitalize() + ' auf 176 x 132, flächig', self.page.message())
                self.assert_picture_made(self.page.message())

    def testTransparentPng(self):
        # The inside is transparent: it shows the background in every fitting.
        picture = bordered(400, 200, lambda x, y: (255, 0, 255, 0))
        background = widen(pack((0x33, 0x66, 0x99)))
        self.assert_fittings('durchsichtig.png', png(picture), lambda found: found == background, 0)

    def testJpegPhoto(self):
        photo = self.folder / 'foto.jpg'
        # A cloudy photo of faint colours inside the bands; JPEG blurs the colours a little.
        convert('-seed', '7', '-size', '400x200', 'plasma:', '-modulate', '100,15',
                '-fill', 'red', '-draw', 'rectangle 0,0 39,199', '-fill', 'blue', '-draw', 'rectangle 360,0 399,199',
                '-fill', 'lime', '-draw', 'rectangle 40,0 359,19', '-fill', 'yellow',
                '-draw', 'rectangle 40,180 359,199', '-type', 'TrueColor', '-quality', '95', photo)
        self.assert_fittings('foto.jpg', photo.read_bytes(), lambda found: max(found) - min(found) < 80, 40)
        # `auto` cuts a picture the browser reads as `zuschneiden` does.
        self.page.set('anpassen', 'zuschneiden')
        cut = self.offered()
        self.page.set('anpassen', 'auto')
        self.assertEqual(self.offered(), cut)
        self.assertIn('Automatisch: Zuschneiden auf 176 x 132', self.page.message())

    def testBackgroundColour(self):
        picture = bordered(400, 200, lambda x, y: (255, 255, 255, 255))
        self.choose('weiss.png', png(picture))
        self.page.set('anpassen', 'einpassen')
        margins = [y * DISPLAY[0] + x for y in list(range(22)) + list(range(110, 132)) for x in range(176)]
        for colour in ('#336699', '#cc3300', '#000000'):
            with self.subTest(colour):
                self.page.set('hintergrund', colour)
                words = self.assert_fitted(self.offered())
                self.assertEqual({words[k] for k in margins}, {pack(bytes.fromhex(colour[1:]))})
                self.assertEqual(words[66 * 176 + 88], pack(WHITE))

    def testOriginalSize(self):
        sprite = test_pattern(16, 8)
        self.choose('sprite.png', png(sprite))
        self.page.set('anpassen', 'original')
        self.assertEqual(self.offered(), packed_table(sprite))
        self.assertIn('Originalgröße 16 x 8', self.page.message())
        self.page.set('drehen', '270')
        self.assertEqual(self.offered(), packed_table(turned(sprite, 270)))
        self.assertIn('Originalgröße 8 x 16', self.page.message())
        # More pixels than the display's stores hold: no table, and the limit named.
        self.choose('gross.png', png(test_pattern(300, 200)))
        self.assert_no_table('Originalgröße 200 x 300 hat 60000 Pixel', 'höchstens 38720')
        self.page.set('anpassen', 'zuschneiden')
        self.assert_fitted(self.offered())
        self.assertFalse(self.page.is_error())

    def testTargetSize(self):
        self.choose('rand.png', png(bordered(400, 200, lambda x, y: WHITE + (255,))))
        for width, height in ((100, 80), (1, 1), (220, 176), (176, 220)):
            with self.subTest(size=(width, height)):
                self.page.set('breite', str(width))
                self.page.set('hoehe', str(height))
                self.assert_fitted(self.offered(), size=(width, height))
                self.assertIn('Zuschneiden auf %d x %d' % (width, height), self.page.message())
        for width, height, said in (('300', '200', 'Zielgröße 300 x 200 hat 60000 Pixel: höchstens 38720'),
                                    ('221', '176', 'höchstens 38720'), ('', '132', 'ganze Zahlen ab 1'),
                                    ('0', '132', 'ganze Zahlen ab 1'), ('12.5', '132', 'ganze Zahlen ab 1')):
            with self.subTest(size=(width, height)):
                self.page.set('breite', width)
                self.page.set('hoehe', height)
                self.assert_no_table(said)
        self.page.set('breite', '176')
        self.page.set('hoehe', '132')
        self.assert_fitted(self.offered())

    def testPixelScaling(self):
        # A 16 x 16 sprite of four colours fitted whole: scaled to 132 x 132 from column 22, each
        # display pixel i takes sprite pixel floor((2i + 1) * 16 / 264).
        colours = [RED, GREEN, BLUE, YELLOW]
        sprite = (16, 16, [colours[(x // 3 + y // 5 + x * y) % 4] for y in range(16) for x in range(16)])
        self.choose('sprite.png', png(sprite))
        self.page.set('anpassen', 'einpassen')
        self.page.set('skalierung', 'pixel')
        expected = []
        for y in range(132):
            for x in range(176):
                inside = 22 <= x < 154
                source = sprite[2][(2 * y + 1) * 16 // 264 * 16 + (2 * (x - 22) + 1) * 16 // 264] if inside else BLACK
                expected.append(pack(source))
        self.assert_fitted(self.offered(), expected)
        self.assertIn('Einpassen auf 176 x 132, pixelweise', self.page.message())
        self.page.set('skalierung', 'flaechig')
        self.assertGreater(len(set(self.assert_fitted(self.offered()))), 5, 'area scaling blends no colours')
        # A large picture comes through the core's working copy in blocks, whose centre pixels
        # the nearest scaling takes: still only the picture's colours.
        width, height = 1500, 1100
        many = [RED, GREEN, BLUE, YELLOW, WHITE, (0, 128, 255)]
        big = (width, height, [many[(x // 7 + y // 5) % 6] for y in range(height) for x in range(width)])
        self.page.set('skalierung', 'pixel')
        self.choose('gross.png', png(big))
        for fitting in ('zuschneiden', 'einpassen', 'verzerren'):
            with self.subTest(fitting):
                self.page.set('anpassen', fitting)
                words = set(self.assert_fitted(self.offered()))
                self.assertLessEqual(words, {pack(c) for c in many + [BLACK]})

    def testTurnAndMirror(self):
        # Four quarters, each of its own colour, with a dark pixel in the top-left corner.
        width, height = 40, 20
        def colour(x, y):
            if (x, y) == (0, 0):
                return (8, 8, 8)
            return [[RED, GREEN], [BLUE, WHITE]][y * 2 // height][x * 2 // width]
        picture = (width, height, [colour(x, y) for y in range(height) for x in range(width)])
        self.choose('viertel.png', png(picture))
        self.page.set('anpassen', 'original')
        for degrees in (0, 90, 180, 270):
            for mirrored in (False, True):
                with self.subTest(degrees=degrees, mirrored=mirrored):
                    self.page.set('drehen', str(degrees))
                    self.page.set('spiegeln', mirrored)
                    self.assertEqual(self.offered(), packed_table(turned(picture, degrees, mirrored)))
        # Turned before it is fitted: turned a quarter, the bottom-left quarter comes top left and
        # the dark corner top right.
        self.page.set('spiegeln', False)
        self.page.set('drehen', '90')
        self.page.set('anpassen', 'verzerren')
        words = self.assert_fitted(self.offered())
        self.assertEqual([words[k] for k in (0, 175, 160, 131 * 176, 131 * 176 + 175)],
                         [pack(BLUE), pack((8, 8, 8)), pack(RED), pack(WHITE), pack(GREEN)])
        self.assertIn('Gedreht um 90° im Uhrzeigersinn', self.page.message())

    def testExifOrientation(self):
        # Stored 160 x 80 with a red band on the left, shown turned a quarter clockwise: 80 x 160,
        # the band on top.
        photo = self.folder / 'stehend.jpg'
        convert('-size', '160x80', 'xc:white', '-fill', 'red', '-draw', 'rectangle 0,0 39,79', '-quality', '95', photo)
        self.choose('gedreht.jpg', with_orientation(photo.read_bytes(), 6))
        self.page.set('anpassen', 'original')
        width, height, pixels = shown(self.offered())
        self.assertEqual((width, height), (80, 160))
        self.assertTrue(near(pixels[10 * 80 + 40], RED, 40), pixels[10 * 80 + 40])
        self.assertTrue(near(pixels[150 * 80 + 40], WHITE, 40), pixels[150 * 80 + 40])

    def testFileThatNeitherReads(self):
        self.choose('notiz.txt', b'Kein Bild, nur Text.\n' * 10)
        self.assert_no_table()
        self.assertEqual(self.page.message(), '!! notiz.txt: weder ein Bild, das der Browser lesen kann, noch eine Tabelle !!')


class PagePictures(PageTestCase):
    """PNG and the bitmaps bmp2s65 refuses read by the core, the same table in every browser; files
    cut short; SVG drawn; and what the page says of them."""

    def halved(self, picture):
        """Exact area means of 2 x 2 blocks: the table of a picture twice the display each way."""
        width, height, pixels = picture
        words = []
        for y in range(0, height, 2):
            for x in range(0, width, 2):
                block = [pixels[(y + dy) * width + x + dx] for dy in (0, 1) for dx in (0, 1)]
                words.append(pack([(sum(p[k] for p in block) + 2) // 4 for k in range(3)]))
        return words

    def testPngOfEveryKindGivesTheExactMean(self):
        # Twice the display each way, written by ImageMagick as PNG of several kinds: each table
        # is the exact mean of 2 x 2 pixels; pixel art whose blocks line up keeps its colours.
        width, height = 2 * DISPLAY[0], 2 * DISPLAY[1]
        art = (width, height, [[RED, GREEN, BLUE, YELLOW, WHITE][(x // 2 + y // 2 * 3) % 5]
                               for y in range(height) for x in range(width)])
        pattern = test_pattern(width, height)
        for name, picture, options in (('art.png', art, ['PNG24:']), ('art8.png', art, ['PNG8:']),
                                       ('zeilen.png', pattern, ['-interlace', 'PNG', 'PNG24:']),
                                       ('alpha.png', pattern, ['-alpha', 'on', 'PNG32:']),
                                       ('tief.png', pattern, ['-depth', '16', 'PNG48:'])):
            with self.subTest(name):
                source = self.folder / ('quelle-' + name)
                source.write_bytes(png(picture))
                convert(source, *options[:-1], options[-1] + str(self.folder / name))
                self.page.choose(self.folder / name)
                self.assertTrue(self.page.message().startswith(name + ': PNG, 352 x 264 Pixel\n'), self.page.message())
                self.assert_fitted(self.offered(), self.halved(picture))
        # 16 bits a sample narrow as (w + 128) // 257, where a browser truncates or rounds as it likes.
        samples = lambda x, y, k: (x * 187 + y * 91 + k * 5000) % 65536
        self.choose('sechzehn.png', png16(*DISPLAY, samples))
        self.page.set('anpassen', 'original')
        narrowed = (DISPLAY[0], DISPLAY[1], [tuple((samples(x, y, k) + 128) // 257 for k in range(3))
                                             for y in range(DISPLAY[1]) for x in range(DISPLAY[0])])
        self.assertEqual(self.offered(), packed_table(narrowed))

    def testSameTablesInBothBrowsers(self):
        if BROWSER is not Chromium:
            self.skipTest('the Chromium run opens Firefox beside it and compares the two')
        if not FIREFOX:
            self.skipTest('firefox-esr is not installed')
        files = (
            ('foto.png', ['-seed', '5', '-size', '1000x700', 'plasma:', '-blur', '0x1'], ''),
            ('zeilen.png', ['-seed', '7', '-size', '640x480', 'plasma:', '-interlace', 'PNG'], ''),
            ('tief.png', ['-seed', '9', '-size', '300x500', 'plasma:', '-depth', '16'], ''),
            ('palette.bmp', ['-seed', '2', '-size', '400x300', 'plasma:', '-colors', '200', '-type', 'palette'], 'BMP3:'),
            ('rle.bmp', ['-size', '320x200', 'pattern:checkerboard', '-colors', '16', '-compress', 'RLE'], 'BMP3:'),
        )
        for name, arguments, kind in files:
            convert(*arguments, kind + str(self.folder / name))
        other = Firefox(self.folder)
        self.addCleanup(other.close)
        for name, _, _ in files:
            for settings in ((), (('skalierung', 'pixel'), ('drehen', '90')), (('anpassen', 'einpassen'),
                                                                              ('dithering', 'fehlerverteilung'))):
                with self.subTest(name, settings=settings):
                    tables = []
                    for page in (self.page, other):
                        page.choose(self.folder / name)
                        for element, value in settings:
                            page.set(element, value)
                        tables.append(page.download('tabelle'))
                        self.assertFalse(page.is_error(), page.message())
                        for element, _ in settings:
                            page.set(element, {'skalierung': 'flaechig', 'drehen': '0', 'anpassen': 'auto',
                                               'dithering': 'aus'}[element])
                    self.assertIsNotNone(tables[0])
                    self.assertEqual(tables[0], tables[1], 'the browsers gave different tables')

    def testFilesCutShort(self):
        photo = self.folder / 'foto.jpg'
        convert('-seed', '4', '-size', '320x240', 'plasma:', '-quality', '90', photo)
        gif = self.folder / 'bild.gif'
        convert('-seed', '4', '-size', '320x240', 'plasma:', gif)
        webp = self.folder / 'bild.webp'
        convert('-seed', '4', '-size', '320x240', 'plasma:', webp)
        avif = self.folder / 'bild.avif'
        convert('-seed', '4', '-size', '320x240', 'plasma:', avif)
        for name, data, format in (('foto.jpg', photo.read_bytes(), 'JPEG'), ('bild.gif', gif.read_bytes(), 'GIF'),
                                   ('bild.webp', webp.read_bytes(), 'WebP'), ('bild.avif', avif.read_bytes(), 'AVIF')):
            with self.subTest(name):
                self.choose('kurz-' + name, data[:len(data) * 2 // 5])
                self.assert_no_table()
                self.assertEqual(self.page.message(), '!! kurz-%s: Datei zu kurz: das %s endet vor seinem Ende, es '
                                                      'fehlt ein Teil der Datei; keine Tabelle !!' % (name, format))
        # A PNG without IEND has all its pixels: its table, and a word on the missing end.
        data = png(test_pattern(*DISPLAY))
        self.choose('ohne-ende.png', data[:-12])
        self.assertEqual(self.offered(), packed_table(test_pattern(*DISPLAY)))
        self.assertIn('Datei zu kurz: nach dem letzten Pixel fehlt das Ende des PNG, die Pixel sind alle da',
                      self.page.message())
        self.assertFalse(self.page.is_error())
        self.choose('halb.png', data[:len(data) // 2])
        self.assert_no_table('!! halb.png: Datei zu kurz: das PNG endet, bevor alle Pixel da sind; keine Tabelle !!')

    def testSvgDrawnAtTheSizeTheFittingNeeds(self):
        # Only a viewBox, 4 : 3: red left half, blue right half, a green bar along the top.
        svg = (b'<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 40 30"><rect width="20" height="30" fill="red"/>'
               b'<rect x="20" width="20" height="30" fill="blue"/><rect width="40" height="3" fill="lime"/></svg>')
        self.choose('bild.svg', svg)
        self.assertTrue(self.page.message().startswith('bild.svg: SVG, vom Browser gezeichnet\n'), self.page.message())
        words = self.assert_fitted(self.offered())
        at = lambda x, y: words[y * DISPLAY[0] + x]
        # The browser blends the drawing's edges, which need not lie on a display pixel's; away from
        # them each part shows its own colour, and the halves meet in the middle.
        self.assertEqual([at(3, 3), at(10, 60), at(170, 60), at(85, 120), at(90, 120)],
                         [pack(GREEN), pack(RED), pack(BLUE), pack(RED), pack(BLUE)])
        self.assertGreater(at(87, 60) >> 11, at(87, 60) & 0x1F, 'left of the middle more red than blue')
        self.assertGreater(at(88, 60) & 0x1F, at(88, 60) >> 11, 'right of the middle more blue than red')
        # Its own size under Originalgröße: 40 x 30, the viewBox's.
        self.page.set('anpassen', 'original')
        self.assertEqual(words_of(self.offered())[:2], (40, 30))
        self.choose('leer.svg', b'<svg xmlns="http://www.w3.org/2000/svg"></svg>')
        self.assert_no_table('!! leer.svg: ein SVG ohne Größe: weder width und height noch viewBox !!')

    def testWhatThePageSaysOfAFile(self):
        for name, data, said in (('leer.png', b'', '!! leer.png: die Datei ist leer !!'),
                                 ('notiz.txt', b'nur Text\n', '!! notiz.txt: weder ein Bild, das der Browser lesen '
                                                              'kann, noch eine Tabelle !!')):
            with self.subTest(name):
                self.choose(name, data)
                self.assert_no_table()
                self.assertEqual(self.page.message(), said)
        # The chosen file's name in the page's own words, though the file field is reset.
        self.choose('bild.png', png(test_pattern(*DISPLAY)))
        self.assertEqual(self.page.js("return document.getElementById('datei').textContent"), 'Gewählt: bild.png')
        message = self.page.message()
        self.assertEqual(message.split('\n')[0], 'bild.png: PNG, 176 x 132 Pixel')
        for word in ('bmp2s65 nimmt', 'verkleinert', 'Modi:', 'fertig'):
            self.assertNotIn(word, message)
        # A bitmap bmp2s65 converts keeps its table under Automatisch, and the page says what
        # gives the typed size.
        data = bmp(test_pattern(100, 80))
        self.choose('klein.bmp', data)
        self.page.set('breite', '64')
        self.page.set('hoehe', '32')
        self.assertEqual(self.offered(), bmp2s65('klein.bmp', data)[1])
        self.assertIn('Die Zielgröße 64 x 32 gilt unter „Automatisch“ nicht für eine Bitmap, die bmp2s65 umwandelt: '
                      '„Zuschneiden“, „Einpassen“ oder „Verzerren“ bringen sie auf diese Größe.', self.page.message())
        self.page.set('anpassen', 'zuschneiden')
        self.assert_fitted(self.offered(), size=(64, 32))
        # One sentence of help under the scaling and the dithering.
        for control in ('skalierung', 'dithering'):
            help = self.page.js("return document.getElementById(arguments[0]).closest('.feld')"
                                ".querySelector('.hilfe').textContent", control)
            self.assertGreater(len(help.split()), 10, control)


class PageDithers(PageTestCase):
    """Both dithers on a smooth gradient against truncation, and on colours the display shows."""

    STEP = (8, 4, 8)  # one display step of red, green and blue, rounded down

    @staticmethod
    def gradient():
        width, height = DISPLAY
        return width, height, [(round(255 * x / (width - 1)), round(255 * (1 - x / (width - 1))),
                                round(64 + 127 * x / (width - 1)), 255) for y in range(height) for x in range(width)]

    def quality(self, source, table):
        """Of 4 x 4 blocks the mean error of their mean; the farthest pixel in steps; and the flat
        bands: columns that show one value of a channel half a step or more from the source."""
        width, height, pixels = shown(table)
        errors, farthest, bands = [], 0, 0
        for top in range(0, height, 4):
            for left in range(0, width, 4):
                for k in range(3):
                    block = [(pixels[y * width + x][k], source[y * width + x][k])
                             for y in range(top, top + 4) for x in range(left, left + 4)]
                    errors.append(abs(sum(a - b for a, b in block)) / 16)
                    farthest = max([farthest] + [-(-abs(a - b) // self.STEP[k]) for a, b in block])
        for x in range(width):
            for k in range(3):
                column = {pixels[y * width + x][k] for y in range(height)}
                if len(column) == 1 and 2 * abs(column.pop() - source[x][k]) >= self.STEP[k]:
                    bands += 1
        return statistics.mean(errors), farthest, bands

    def testSmoothGradient(self):
        picture = self.gradient()
        self.choose('verlauf.png', png(picture))
        truncated = self.offered()
        self.assertEqual(truncated, packed_table(picture))
        error, _, bands = self.quality(picture[2], truncated)
        self.assertGreater(bands, 50)
        for dithering, said in (('fehlerverteilung', 'Dithering: Fehlerverteilung'),
                                ('geordnet', 'Dithering: geordnet (8 x 8 Bayer)')):
            with self.subTest(dithering):
                self.page.set('dithering', dithering)
                dithered = self.offered()
                self.assert_fitted(dithered)
                self.assertIn(said, self.page.message())
                dithered_error, farthest, dithered_bands = self.quality(picture[2], dithered)
                print('Mittlerer Fehler der 4x4-Bloecke: abgeschnitten %.2f, %s %.2f' % (error, dithering, dithered_error))
                self.assertLess(dithered_error, error / 4)
                self.assertLessEqual(farthest, 2)
                self.assertEqual(dithered_bands, 0)

    def testOrderedTakesTheTwoLevelsAroundEachColour(self):
        picture = self.gradient()
        self.choose('verlauf.png', png(picture))
        self.page.set('dithering', 'geordnet')
        width, height, pixels = shown(self.offered())
        levels = [sorted({widen(word)[k] for word in range(65536)}) for k in range(3)]
        for at, (found, wanted) in enumerate(zip(pixels, picture[2])):
            for k in range(3):
                below = max(level for level in levels[k] if level <= wanted[k])
                above = min(level for level in levels[k] if level >= wanted[k])
                self.assertIn(found[k], (below, above), 'pixel %d, channel %d' % (at, k))

    def testColoursTheDisplayShowsStay(self):
        # The test card holds only colours the display shows: either dither leaves its table as
        # bmp2s65 writes it, though the card is now read at its own size and not as bmp2s65's case.
        card = (SOURCES / 'packaging' / 'testbild.bmp').read_bytes()
        table = (SOURCES / 'packaging' / 'testbild.h').read_bytes()
        self.choose('testbild.bmp', card)
        self.assertEqual(self.offered(), table)
        for dithering in ('fehlerverteilung', 'geordnet'):
            with self.subTest(dithering):
                self.page.set('dithering', dithering)
                self.assertEqual(self.offered(), table)
                self.assertIn('Originalgröße 176 x 132', self.page.message())


class PageTables(PageTestCase):
    """A table chosen is read as s65vorschau reads it, and said of as s65vorschau says."""

    def testTableShownAsS65vorschauShowsIt(self):
        table = bmp2s65('bild.bmp', bmp(test_pattern(*DISPLAY)))[1]
        # As an editor may leave it: LF line ends, upper-case hex digits.
        tolerated = re.sub(rb'0x([0-9a-f]{2})', lambda entry: b'0x' + entry.group(1).upper(), table.replace(b'\r\n', b'\n'))
        for name, data in (('bild.h', table), ('tabelle.txt', tolerated)):
            with self.subTest(name):
                said, picture = s65vorschau(data, name)
                self.choose(name, data)
                self.assertIn(said, self.page.message())
                self.assertEqual(self.page.download('vorschaubild'), picture)
                self.assertEqual(self.page.attribute('vorschaubild', 'download'), name.split('.')[0] + '.vorschau.bmp')
                width, height, pixels = bitmap_pixels(picture)
                self.assertEqual(self.page.canvas(), (width, height, [p + (255,) for p in pixels]))
                self.assertIsNone(self.page.download('tabelle'))
                self.assertTrue(self.page.js("return document.getElementById('kopieren').disabled"))
                self.assertFalse(self.page.is_error())
        # The picture's choices change nothing while a table is shown.
        for element, value in (('anpassen', 'einpassen'), ('drehen', '90'), ('dithering', 'geordnet'),
                               ('breite', '50'), ('spiegeln', True)):
            self.page.set(element, value)
            self.assertEqual(self.page.download('vorschaubild'), picture)
            self.assertIsNone(self.page.download('tabelle'))

    def testFaultyTables(self):
        table = bmp2s65('bild.bmp', bmp(test_pattern(4, 2)))[1]
        cases = {
            'kurz.h': table[:60],
            'ziffer.h': table[:31] + b'z' + table[32:],
            'gross.h': SIZE_LINE + b'300*200\r\n.db ',
            'zeile.h': table[:48],
            'lang.h': table.replace(b'  \r\n', b', 0x00  \r\n', 1),
        }
        for name, data in cases.items():
            with self.subTest(name):
                said, picture = s65vorschau(data, name)
                self.assertIsNone(picture)
                self.assertTrue(said.startswith('!! ' + name + ' Zeile '), said)
                self.choose(name, data)
                self.assert_no_table(said)


class PageControls(PageTestCase):
    """The name, the copy, choosing again, dropping and pasting, and what the page tells."""

    def testDownloadNames(self):
        data = bmp(test_pattern(*DISPLAY))
        self.choose('bild.bmp', data)
        table = self.offered()
        self.assertEqual(self.page.attribute('tabelle', 'download'), 'S65.h')
        self.assertEqual(self.page.attribute('vorschaubild', 'download'), 'S65.vorschau.bmp')
        names = {'logo.h': 'logo.vorschau.bmp', 'Bäume.h': 'Bäume.vorschau.bmp', 'tabelle': 'tabelle.vorschau.bmp',
                 'a.b.inc': 'a.b.vorschau.bmp', 'x' * 36 + '.h\U0001f600': 'x' * 36 + '.vorschau.bmp'}
        for name, preview in names.items():
            with self.subTest(name):
                self.page.set('name', name)
                wait_for(lambda: self.page.attribute('vorschaubild', 'download') == preview, 'the picture\'s name')
                self.assertEqual(self.page.attribute('tabelle', 'download'), name)
                self.assertEqual(self.page.download('tabelle'), table)
                self.assertFalse(self.page.is_error())
        bad = ['', 'a' * 40, 'a:b.h', 'a<b', 'a>b', 'x"y', 'a/b', 'a\\b', 'a|b', 'a?b', 'a*b', 'tab\tle.h',
               'a\x7f.h', 'a\x85.h', 'CON', 'nul.h', 'Com1.txt', 'LPT9', 'COM\u00b9', 'aux .h', 'name.', 'name ', '.']
        for name in bad:
            with self.subTest(name=name):
                self.page.set('name', name)
                self.assertIsNone(self.page.download('tabelle'))
                self.assertIsNone(self.page.download('vorschaubild'))
                # Said beside the name; the conversion's lines stay as they are, not red.
                fault = self.page.js("return document.getElementById('namensfehler').textContent")
                self.assertTrue(fault.endswith('Nichts zum Herunterladen, bis der Name passt.'), fault)
                self.assertFalse(self.page.is_error())
                self.assertTrue(self.page.message().startswith('bild.bmp: wie bmp2s65\n'), self.page.message())
                self.assertFalse(self.page.js("return document.getElementById('kopieren').disabled"))
        self.page.set('name', 'gut.h')
        self.assertEqual(self.page.download('tabelle'), table)
        self.assertFalse(self.page.is_error())
        self.assertEqual(self.page.js("return document.getElementById('namensfehler').textContent"), '')
        # Where the browser made the table, a bad name raises no alarm either.
        self.choose('bild.png', png(test_pattern(*DISPLAY)))
        self.page.set('name', 'a:b')
        self.assertFalse([line for line in self.page.message().split('\n') if line.startswith('!!')])

    def testCopyToClipboard(self):
        self.assertTrue(self.page.js("return document.getElementById('kopieren').disabled"))
        data = bmp(test_pattern(*DISPLAY))
        self.choose('bild.bmp', data)
        table = self.offered()
        self.page.click('kopieren')
        wait_for(lambda: 'Zwischenablage' in self.page.message(), 'the copy')
        text = self.page.clipboard_text()
        self.assertEqual(text, table.decode('cp1252'))
        self.assertTrue(text.startswith('; Größe (X*Y): 176*132\r\n.db '))

    def testSameFileChosenAgainIsReadAgain(self):
        path = self.folder / 'bild.bmp'
        for pattern in (test_pattern(20, 10), test_pattern(10, 20), test_pattern(10, 20)):
            path.write_bytes(bmp(pattern))
            self.page.choose(path)
            self.assertEqual(self.offered(), packed_table(pattern))

    def testDroppedFile(self):
        data = bmp(test_pattern(*DISPLAY))
        self.page.js("""
            const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
            const dropped = new DataTransfer();
            dropped.items.add(new File([bytes], 'gezogen.bmp', { type: 'image/bmp' }));
            document.getElementById('meldung').textContent = '';
            document.querySelector('footer').dispatchEvent(
              new DragEvent('drop', { dataTransfer: dropped, bubbles: true, cancelable: true }));""",
                     base64.b64encode(data).decode())
        self.page.wait_idle()
        self.assertEqual(self.offered(), bmp2s65('gezogen.bmp', data)[1])
        self.assertTrue(self.page.message().startswith('gezogen.bmp: wie bmp2s65'))

    def testPastedPicture(self):
        if not self.page.pastes_files:
            self.skipTest('the headless clipboard of ' + self.page.name + ' holds text alone: no picture to paste')
        picture = test_pattern(*DISPLAY)
        self.page.write_clipboard("""
            const done = arguments[arguments.length - 1];
            const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
            navigator.clipboard.write([new ClipboardItem({ 'image/png': new Blob([bytes], { type: 'image/png' }) })])
              .then(() => done(''), (error) => done(String(error)));""", base64.b64encode(png(picture)).decode())
        self.page.js("document.getElementById('meldung').textContent = ''")
        self.page.click_at('footer')
        self.page.control('v')
        self.page.wait_idle()
        self.assertEqual(self.offered(), packed_table(picture))
        self.assert_picture_made(self.page.message())

    def testPastedTextStaysInTheName(self):
        data = bmp(test_pattern(*DISPLAY))
        self.choose('bild.bmp', data)
        self.page.write_clipboard("""
            const done = arguments[arguments.length - 1];
            navigator.clipboard.writeText('logo.h').then(() => done(''), (error) => done(String(error)));""")
        self.page.click('name')
        self.page.control('a')
        self.page.control('v')
        wait_for(lambda: self.page.attribute('tabelle', 'download') == 'logo.h', 'the pasted name')
        self.assertEqual(self.page.js("return document.getElementById('name').value"), 'logo.h')
        self.assertTrue(self.page.message().startswith('bild.bmp: wie bmp2s65'))
        self.assertEqual(self.offered(), bmp2s65('bild.bmp', data)[1])

    def testStatusAndTextAlternatives(self):
        status = self.page.js("const m = document.getElementById('meldung');"
                              "return [m.getAttribute('role'), m.getAttribute('aria-live')]")
        self.assertEqual(status, ['status', 'polite'])
        self.assertFalse(self.page.is_error())
        self.choose('bild.bmp', bmp(test_pattern(*DISPLAY)))
        labels = self.page.js("return ['original', 'vorschau', 'original-gross', 'vorschau-gross'].map((id) => "
                              "[document.getElementById(id).getAttribute('role'),"
                              " document.getElementById(id).getAttribute('aria-label')])")
        self.assertEqual(labels, [['img', 'Quelle: 176 x 132 Pixel'], ['img', 'Display: 176 x 132 Pixel'],
                                  ['img', 'Quelle dreifach: 176 x 132 Pixel'], ['img', 'Display dreifach: 176 x 132 Pixel']])
        self.choose('notiz.txt', b'kein Bild')
        self.assertTrue(self.page.is_error())
        self.assertIn('kein Bild', self.page.attribute('vorschau', 'aria-label'))
        # The downloads that are off keep a readable contrast, as the others do.
        contrast = self.page.js("""
            const luminance = (colour) => {
              const [r, g, b] = colour.match(/[0-9.]+/g).slice(0, 3).map((v) => {
                const c = v / 255;
                return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
              });
              return 0.2126 * r + 0.7152 * g + 0.0722 * b;
            };
            return ['tabelle', 'vorschaubild', 'kopieren'].map((id) => {
              const style = getComputedStyle(document.getElementById(id));
              const [a, b] = [luminance(style.color), luminance(style.backgroundColor)].sort((x, y) => y - x);
              return (a + 0.05) / (b + 0.05);
            });""")
        for ratio in contrast:
            self.assertGreaterEqual(ratio, 4.5)
        self.assertEqual(self.page.attribute('tabelle', 'aria-disabled'), 'true')

    def testNewestChoiceWins(self):
        # A large picture still being decoded is superseded by a newer file or choice.
        big = self.folder / 'gross.png'
        big.write_bytes(quartered_png(6000, 6000))
        small = bmp(test_pattern(*DISPLAY))
        self.page.send_file(big)
        self.choose('klein.bmp', small)
        # Not busy once the newest result is shown, though the older one may still be read.
        self.assertEqual(self.page.attribute('meldung', 'aria-busy'), 'false')
        self.assertEqual(self.offered(), bmp2s65('klein.bmp', small)[1])
        self.assertTrue(self.page.message().startswith('klein.bmp: wie bmp2s65'))
        self.page.send_file(big)
        self.page.set('dithering', 'geordnet')
        self.assertTrue(self.page.message().startswith('gross.png: PNG, 6000 x 6000 Pixel'), self.page.message())
        self.assertIn('Dithering: geordnet', self.page.message())
        self.assert_fitted(self.offered())


class PageScreens(PageTestCase):
    """On a phone's narrow screen nothing sticks out: no scrolling sideways, every control on it."""

    def testPhoneWidths(self):
        for width in (320, 390):
            with self.subTest(width=width):
                self.page.viewport(width)
                self.assertEqual(self.page.js('return window.innerWidth'), width)
                self.choose('ein-recht-langer-name-fuer-ein-bild-vom-telefon.bmp', bmp(test_pattern(*DISPLAY)))
                outside = self.page.js("""
                    const width = document.documentElement.clientWidth;
                    const ids = ['quelle', 'anpassen', 'breite', 'hoehe', 'skalierung', 'drehen', 'spiegeln',
                                 'dithering', 'hintergrund', 'name', 'meldung', 'original', 'vorschau',
                                 'original-gross', 'vorschau-gross', 'tabelle', 'vorschaubild', 'kopieren',
                                 'dazu', 'liste', 'alle', 'label'];
                    const out = ids.filter((id) => {
                      const box = document.getElementById(id).getBoundingClientRect();
                      return box.left < 0 || box.right > width;
                    });
                    return [document.documentElement.scrollWidth - width, out];""")
                self.assertEqual(outside, [0, []])


    def testResultOnAPhonesFirstScreen(self):
        # Once a picture is chosen, the display picture and the table's download stand within the
        # first screen of a 390 x 844 phone, the controls below; every select and the mirror's
        # label at least 24 pixels high.
        self.page.viewport(390, 844)
        self.choose('bild.png', png(test_pattern(*DISPLAY)))
        many = [self.folder / ('bild-mit-langem-namen-%d.png' % k) for k in range(8)]
        for path in many:
            path.write_bytes(png(test_pattern(8, 8)))
        for count in (1, len(many)):  # a long list scrolls within its own height
            if count > 1:
                self.page.choose_many(many)
            tops = self.page.js("""
                return ['vorschau', 'tabelle', 'einstellungen'].map(
                  (id) => document.getElementById(id).getBoundingClientRect().top + window.scrollY);""")
            self.assertLess(tops[0] + 132, 844, tops)
            self.assertLess(tops[1], 844, tops)
            self.assertGreater(tops[2], tops[1], 'the controls stand below the result')
        heights = self.page.js("""
            return [...document.querySelectorAll('select, label.haken')].map(
              (element) => [element.id || element.textContent.trim(), element.getBoundingClientRect().height]);""")
        self.assertEqual(len(heights), 5)
        for name, height in heights:
            self.assertGreaterEqual(height, 24, name)


# Each entry of the list as the page shows it: its table's name and label, the picture's name, its
# state, whether it is the selected one.
ENTRIES = """
return [...document.querySelectorAll('#liste > li')].map((item) => [item.dataset.name, item.dataset.label,
  item.querySelector('.waehlen').textContent, item.querySelector('.zustand').textContent,
  item.getAttribute('aria-current') === 'true']);"""


def unzipped(data):
    """The names and bytes of a ZIP's entries, in order, after zipfile checked every CRC."""
    with zipfile.ZipFile(io.BytesIO(data)) as archive:
        assert archive.testzip() is None
        return [(info.filename, archive.read(info)) for info in archive.infolist()]


def intel_hex(text):
    """The bytes an Intel HEX file holds from address 0 on (gaps as 0xFF)."""
    memory = {}
    base = 0
    for line in text.split():
        record = bytes.fromhex(line[1:])
        count, address, kind = record[0], int.from_bytes(record[1:3], 'big'), record[3]
        if kind == 0:
            for k in range(count):
                memory[base + address + k] = record[4 + k]
        elif kind == 2:
            base = int.from_bytes(record[4:6], 'big') << 4
        elif kind == 4:
            base = int.from_bytes(record[4:6], 'big') << 16
    return bytes(memory.get(k, 0xFF) for k in range(max(memory) + 1)) if memory else b''


class PageList(PageTestCase):
    """Several pictures in one page: the list, each entry's settings, names and labels, and
    bilder.zip with bilder.inc, as avra assembles it."""

    def write(self, name, data):
        path = self.folder / name
        path.write_bytes(data)
        return path

    def entries(self):
        return self.page.js(ENTRIES)

    def select(self, index):
        self.page.click_at('#liste > li:nth-child(%d) .waehlen' % (index + 1))
        self.page.wait_idle()

    def press(self, index, button):
        self.page.click_at('#liste > li:nth-child(%d) .%s' % (index + 1, button))
        self.page.wait_idle()

    def bundle(self):
        data = self.page.download('alle')
        return None if data is None else unzipped(data)

    def alone(self, name, data, settings):
        """The table the page gives the file alone with these settings."""
        self.choose(name, data)
        for control, value in settings:
            self.page.set(control, value)
        return self.offered()

    def testEachEntryWithItsOwnSettings(self):
        pattern = test_pattern(40, 30)
        cases = [
            ('start.bmp', bmp(test_pattern(*DISPLAY)), []),
            ('ziffern.png', png(pattern), [('anpassen', 'original')]),
            ('zeiger.png', png(pattern), [('drehen', '90'), ('dithering', 'geordnet'), ('anpassen', 'einpassen'),
                                          ('hintergrund', '#ff8800')]),
        ]
        expected = [self.alone(name, data, settings) for name, data, settings in cases]
        self.assertEqual(expected[0], bmp2s65('start.bmp', cases[0][1])[1])
        self.assertEqual(expected[1], packed_table(pattern))
        # Back to the settings in force at first, then all three at once.
        for control, value in (('drehen', '0'), ('dithering', 'aus'), ('anpassen', 'auto'), ('hintergrund', '#ffffff')):
            self.page.set(control, value)
        self.page.choose_many([self.write(name, data) for name, data, _ in cases])
        self.assertEqual(self.entries(), [['start.h', 'start', 'start.bmp', 'Tabelle 176 x 132 Pixel', True],
                                          ['ziffern.h', 'ziffern', 'ziffern.png', 'Tabelle 176 x 132 Pixel', False],
                                          ['zeiger.h', 'zeiger', 'zeiger.png', 'Tabelle 176 x 132 Pixel', False]])
        self.assertEqual(self.page.js("return document.getElementById('datei').textContent"),
                         'Gewählt: start.bmp (1 von 3)')
        for index, (_, _, settings) in enumerate(cases):
            self.select(index)
            for control, value in settings:
                self.page.set(control, value)
        # Each entry's controls, status and table are its own.
        for index, (name, _, settings) in enumerate(cases):
            with self.subTest(name):
                self.select(index)
                self.assertEqual(self.entries()[index][4], True)
                for control, value in [('anpassen', 'auto'), ('drehen', '0'), ('dithering', 'aus')] + settings:
                    if control != 'hintergrund':
                        self.assertEqual(self.page.js("return document.getElementById(arguments[0]).value", control),
                                         dict(settings).get(control, value))
                self.assertTrue(self.page.message().startswith(name + ': '), self.page.message())
                self.assertEqual(self.page.attribute('tabelle', 'download'), name.split('.')[0] + '.h')
                self.assertEqual(self.offered(), expected[index])
        self.assertEqual(self.entries()[1][3], 'Tabelle 40 x 30 Pixel')
        # bilder.zip: each table under its name, byte for byte the file's alone, then bilder.inc.
        first = self.page.download('alle')
        files = unzipped(first)
        self.assertEqual([name for name, _ in files], ['start.h', 'ziffern.h', 'zeiger.h', 'bilder.inc'])
        for (name, table), alone in zip(files, expected):
            self.assertEqual(table, alone, name)
        self.assertEqual(files[3][1], b''.join(
            b'.equ %s_breite = %d\r\n.equ %s_hoehe = %d\r\n%s:\r\n.include "%s.h"\r\n' % (label, w, label, h, label, label)
            for label, w, h in ((b'start', 176, 132), (b'ziffern', 40, 30), (b'zeiger', 176, 132))))
        flash = self.page.js("return document.getElementById('flash').textContent")
        self.assertEqual(flash, 'Alle Tabellen zusammen: 95.328 Bytes Flash. Mehr als 64 KB: lpm erreicht nur die ersten '
                                '64 KB, darüber liest das Programm mit elpm, RAMPZ auf byte3() der Adresse.')
        # A change and back gives the same bytes again: tables kept, fixed times.
        self.select(1)
        self.page.set('anpassen', 'zuschneiden')
        self.assertNotEqual(self.page.download('alle'), first)
        self.page.set('anpassen', 'original')
        self.assertEqual(self.page.download('alle'), first)
        # A new entry takes the settings in force, the selected entry's, and is selected.
        self.page.choose_many([self.write('neu.png', png(pattern))], 'dazu-quelle')
        self.assertEqual([entry[2] for entry in self.entries()], ['start.bmp', 'ziffern.png', 'zeiger.png', 'neu.png'])
        self.assertTrue(self.entries()[3][4])
        self.assertEqual(self.page.js("return document.getElementById('anpassen').value"), 'original')
        self.assertEqual(self.offered(), expected[1])

    def testNamesAndLabels(self):
        data = png(test_pattern(4, 3))
        names = ['bild.png', 'Bild.bmp', '1.png', 'portb.png', 'CON.png', 'bilder.png', 'bild_2.png']
        self.page.choose_many([self.write(name, data) for name in names])
        self.assertEqual([entry[:2] for entry in self.entries()],
                         [['bild.h', 'bild'], ['Bild_2.h', 'Bild_2'], ['1.h', 'bild_1'], ['portb.h', 'bild_portb'],
                          ['bild_CON.h', 'bild_CON'], ['bilder.h', 'bilder'], ['bild_2_2.h', 'bild_2_2']])
        self.assertEqual([name for name, _ in self.bundle()],
                         ['bild.h', 'Bild_2.h', '1.h', 'portb.h', 'bild_CON.h', 'bilder.h', 'bild_2_2.h', 'bilder.inc'])
        fault = lambda: self.page.js("return document.getElementById('labelfehler').textContent")  # noqa: E731
        said = lambda: self.page.js("return document.getElementById('sammlung').textContent")  # noqa: E731
        cases = [
            ('label', '9a', 'Ein Label darf nicht mit einer Ziffer beginnen.',
             '!! Kein bilder.zip: 1.h: Ein Label darf nicht mit einer Ziffer beginnen. !!'),
            ('label', 'SREG', 'Der Name SREG ist in m128def.inc schon vergeben (SREG).',
             '!! Kein bilder.zip: 1.h: Der Name SREG ist in m128def.inc schon vergeben (SREG). !!'),
            ('name', 'BILDER.inc', '', '!! Kein bilder.zip: Der Name BILDER.inc ist für bilder.inc vergeben. !!'),
            ('name', 'a*b.h', '', '!! Kein bilder.zip: 1.png: Das Zeichen * ist in Windows-Dateinamen verboten. !!'),
        ]
        self.select(2)
        for field, value, label_fault, refusal in cases:
            with self.subTest(value):
                self.page.set(field, value)
                self.assertEqual(fault(), label_fault)
                self.assertIsNone(self.page.download('alle'))
                if refusal:
                    self.assertEqual(said(), refusal)
                self.page.set(field, {'label': 'eins', 'name': 'eins.h'}[field])
                self.assertEqual(fault(), '')
                self.assertIsNotNone(self.page.download('alle'))
        # What was typed stays; the defaults give way, two typed labels clash.
        self.assertEqual(self.entries()[2][:2], ['eins.h', 'eins'])
        self.page.set('label', 'BILD')
        self.assertEqual([entry[1] for entry in self.entries()][:3], ['bild_2', 'Bild_2_2', 'BILD'])
        self.select(3)
        self.page.set('label', 'bild_hoehe')
        self.assertEqual(fault(), 'Der Name bild_hoehe gehört schon zur Tabelle eins.h (dort BILD_hoehe; avra '
                                  'unterscheidet nicht zwischen Groß- und Kleinbuchstaben).')
        self.assertIsNone(self.page.download('alle'))
        self.page.set('label', 'portb_bild')
        self.assertIsNotNone(self.page.download('alle'))
        self.select(2)
        self.page.set('name', 'BILD.h')
        self.assertEqual([entry[0] for entry in self.entries()][:3], ['bild_2.h', 'Bild_3.h', 'BILD.h'])

    def testRemoveMoveAndReplace(self):
        pictures = [('a.png', test_pattern(3, 2)), ('b.txt', None), ('c.png', test_pattern(2, 5)),
                    ('d.png', test_pattern(6, 1))]
        self.page.choose_many([self.write(name, png(p) if p else b'kein Bild') for name, p in pictures])
        self.assertEqual(self.entries()[1][3], '!! b.txt: weder ein Bild, das der Browser lesen kann, noch eine '
                                               'Tabelle !!')
        # An entry without a table stays out of bilder.zip, and the page says so.
        self.assertEqual([name for name, _ in self.bundle()], ['a.h', 'c.h', 'd.h', 'bilder.inc'])
        self.assertEqual(self.page.js("return document.getElementById('sammlung').textContent"),
                         'Ohne Tabelle, nicht in bilder.zip: b.txt')
        self.press(1, 'weg')
        self.assertEqual([entry[2] for entry in self.entries()], ['a.png', 'c.png', 'd.png'])
        self.assertEqual(self.page.js("return document.getElementById('sammlung').textContent"), '')
        self.press(2, 'hoch')
        self.assertEqual([name for name, _ in self.bundle()], ['a.h', 'd.h', 'c.h', 'bilder.inc'])
        self.press(0, 'runter')
        self.assertEqual([entry[2] for entry in self.entries()], ['d.png', 'a.png', 'c.png'])
        # The keyboard moves the selection along the list.
        self.page.js("const button = document.querySelector('#liste > li:nth-child(1) .waehlen'); button.focus();"
                     "button.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true }));")
        self.page.wait_idle()
        self.assertEqual([entry[4] for entry in self.entries()], [False, True, False])
        self.assertTrue(self.page.message().startswith('a.png: '), self.page.message())
        # Removing the selected entry selects the next; down to one, its table is S65.h again.
        self.press(1, 'weg')
        self.assertTrue(self.entries()[1][4])
        self.press(0, 'weg')
        self.assertEqual(self.entries(), [['S65.h', 'S65', 'c.png', 'Tabelle 176 x 132 Pixel', True]])
        self.assertEqual(self.page.attribute('tabelle', 'download'), 'S65.h')
        self.assertEqual(self.page.js("return document.getElementById('name').value"), 'S65.h')
        # A drop of several files replaces the list with them, and so does a choice.
        self.page.js("""
            const dropped = new DataTransfer();
            for (const name of ['x.bmp', 'y.bmp']) {
              const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
              dropped.items.add(new File([bytes], name, { type: 'image/bmp' }));
            }
            document.getElementById('meldung').textContent = '';
            document.querySelector('footer').dispatchEvent(
              new DragEvent('drop', { dataTransfer: dropped, bubbles: true, cancelable: true }));""",
                     base64.b64encode(bmp(test_pattern(5, 4))).decode())
        self.page.wait_idle()
        self.assertEqual([entry[:3] for entry in self.entries()], [['x.h', 'x', 'x.bmp'], ['y.h', 'y', 'y.bmp']])
        self.assertEqual(self.offered(), bmp2s65('x.bmp', bmp(test_pattern(5, 4)))[1])
        # Removing the last entry empties the page.
        self.page.choose_many([self.write('e.png', png(test_pattern(4, 4)))])
        self.assertEqual([entry[2] for entry in self.entries()], ['e.png'])
        self.press(0, 'weg')
        self.assertEqual(self.entries(), [])
        self.assertIsNone(self.page.download('tabelle'))
        self.assertIsNone(self.page.download('alle'))
        self.assertEqual(self.page.js("return document.getElementById('datei').textContent"), 'Noch keine Datei gewählt.')

    def testArchiveAskedBeforeAChangeIsNotOffered(self):
        if not isinstance(self.page, Chromium):
            self.skipTest('holding the worker\'s answers needs a script run before the page\'s own, which '
                          'Chromium\'s DevTools protocol gives')
        # The worker's answers of the kinds held wait until released, in their order.
        self.page.driver.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument', {'source': """
            const PageWorker = Worker;
            window.held = []; window.holding = new Set();
            window.Worker = class extends PageWorker {
              set onmessage(handler) {
                super.onmessage = (event) => {
                  if (window.holding.has(event.data.type)) { window.held.push([handler, event]); } else { handler(event); }
                };
              }
            };
            window.release = (type) => {
              const kept = [];
              for (const [handler, event] of window.held) {
                if (event.data.type === type) { handler(event); } else { kept.push([handler, event]); }
              }
              window.held = kept;
            };"""})
        self.page.open(PAGE)
        self.page.wait_ready()
        self.page.choose_many([self.write('a.bmp', bmp(test_pattern(5, 4))), self.write('b.bmp', bmp(test_pattern(6, 3)))])
        turn = "const e = document.getElementById('drehen'); e.value = arguments[0]; e.dispatchEvent(new Event('change'))"
        # The archive of the list turned by 90 degrees is on its way when the turn becomes 180.
        self.page.js("window.holding.add('bundle')")
        self.page.js(turn, '90')
        wait_for(lambda: self.page.js("return window.held.length") == 1, 'the archive of the turn by 90 degrees')
        self.page.js("window.holding.add('done')")
        self.page.js(turn, '180')
        wait_for(lambda: self.page.js("return window.held.length") == 2, 'the table of the turn by 180 degrees')
        self.page.js("window.release('bundle')")
        self.assertIsNone(self.page.attribute('alle', 'href'), 'bilder.zip of a list that has changed since')
        # Once the newest table is in, bilder.zip holds it.
        self.page.js("window.holding.clear(); window.release('done')")
        self.page.wait_idle()
        self.assertEqual(dict(self.bundle())['a.h'], self.offered())

    def testAvraAssemblesBilderInc(self):
        avra = os.environ.get('BMP2S65_AVRA', '')
        if not avra:
            self.skipTest('avra is not installed: scripts/check installs it')
        sizes = [(8, 4), (5, 3), (16, 16), (1, 1)]
        self.page.set('anpassen', 'original')
        self.page.choose_many([self.write('bild%d.png' % k, png(test_pattern(*size))) for k, size in enumerate(sizes)])
        files = self.bundle()
        labels = [entry[1] for entry in self.entries()]
        self.assertEqual(labels, ['bild0', 'bild1', 'bild2', 'bild3'])
        work = self.folder / 'avr'
        work.mkdir()
        for name, data in files:
            (work / name).write_bytes(data)
        # Each label's word address and its sizes first, then the tables.
        program = '.include "m128def.inc"\r\n.cseg\r\n.org 0\r\n' + ''.join(
            '.dw %s, %s_breite, %s_hoehe\r\n' % (label, label, label) for label in labels) + '.include "bilder.inc"\r\n'
        (work / 'programm.asm').write_text(program)
        run = subprocess.run([avra, 'programm.asm'], cwd=work, capture_output=True, timeout=60)
        self.assertEqual(run.returncode, 0, run.stdout.decode(errors='replace') + run.stderr.decode(errors='replace'))
        code = intel_hex((work / 'programm.hex').read_text())
        word = lambda at: code[at] | code[at + 1] << 8  # noqa: E731
        end = 6 * len(labels)
        for k, ((name, table), size) in enumerate(zip(files, sizes)):
            with self.subTest(name):
                address = 2 * word(6 * k)
                self.assertEqual(address, end)
                self.assertEqual((word(6 * k + 2), word(6 * k + 4)), size)
                named = bytes(int(value, 16) for value in re.findall(rb'0x([0-9A-Fa-f]{2})', table))
                self.assertEqual(len(named), 2 * size[0] * size[1])
                self.assertEqual(code[address:address + len(named)], named)
                end = address + len(named)
        self.assertEqual(len(code), end)



class PageMemory(PageTestCase):
    """The core's memory stays within its bound for pictures of any size."""

    def testHeapStaysWithinItsBound(self):
        photo = self.folder / 'foto.jpg'
        convert('-size', '4000x3000', 'gradient:red-blue', '-quality', '90', photo)
        huge = self.folder / 'riesig.png'
        huge.write_bytes(quartered_png(20000, 20000))
        for path in (photo, huge, photo, huge):
            with self.subTest(path.name):
                self.page.choose(path)
                words = self.assert_fitted(self.offered())
                memory = int(self.page.attribute('meldung', 'data-kernspeicher'))
                print('Speicher des Rechenkerns nach %s: %d MiB' % (path.name, memory >> 20))
                self.assertLessEqual(memory, HEAP_BOUND)
                self.assertNotIn('verkleinert', self.page.message(), 'the working copy is the core\'s own affair')
        # The quarters of the square, cut to the display, in its corners.
        self.assertEqual([words[k] for k in (0, 175, 131 * 176, 131 * 176 + 175)],
                         [pack(RED), pack(GREEN), pack(BLUE), pack(WHITE)])


    def testListOfFiftyPhotos(self):
        # The list keeps each entry's file, settings and small result, no decoding: 50 photos of
        # 12 MP keep the core within its bound and each of the browser's processes below 1 GB.
        photo = self.folder / 'foto.jpg'
        convert('-size', '4000x3000', 'gradient:red-blue', '-quality', '90', photo)
        paths = []
        for k in range(50):
            paths.append(self.folder / ('foto%02d.jpg' % k))
            paths[-1].write_bytes(photo.read_bytes())
        sizes = [0]

        def idle():
            sizes.extend(resident(self.page.root).values())
            return self.page.js(IDLE)
        self.page.js("document.getElementById('meldung').textContent = ''")
        self.page.send_file('\n'.join(str(path) for path in paths))
        wait_for(idle, 'every table and bilder.zip', limit=240)
        largest = max(sizes)
        entries = self.page.js("return [...document.querySelectorAll('#liste .zustand')].map((e) => e.textContent)")
        self.assertEqual(entries, ['Tabelle 176 x 132 Pixel'] * 50)
        self.assertEqual([name for name, _ in unzipped(self.page.download('alle'))],
                         ['foto%02d.h' % k for k in range(50)] + ['bilder.inc'])
        memory = int(self.page.attribute('meldung', 'data-kernspeicher'))
        print('50 Fotos: Speicher des Rechenkerns %d MiB, größter Prozess des Browsers %d MB'
              % (memory >> 20, largest // 1000000))
        self.assertLessEqual(memory, HEAP_BOUND)
        self.assertLess(largest, 1000 * 1000 * 1000)


class PageAlone(PageTestCase):
    """The page itself: one small file that asks the network for nothing, and says when its core
    does not start."""

    log_requests = True

    def testOneSmallFileWithoutRequests(self):
        self.assertLess(PAGE.stat().st_size, 1000000)
        if not self.page.logs_requests:
            self.skipTest(self.page.name + ' keeps no log of requests: the Chromium run checks them')
        photo = self.folder / 'foto.jpg'
        convert('-seed', '3', '-size', '320x240', 'plasma:', photo)
        self.page.choose(photo)
        for element, value in (('anpassen', 'einpassen'), ('dithering', 'fehlerverteilung'), ('hintergrund', '#ff8800')):
            self.page.set(element, value)
        self.choose('bild.svg', b'<svg xmlns="http://www.w3.org/2000/svg" width="8" height="6"/>')
        self.assertIsNotNone(self.offered())
        self.choose('bild.bmp', bmp(test_pattern(*DISPLAY)))
        self.assertIsNotNone(self.offered())
        sent = self.page.requests()
        # The browser's own pages (its new tab) ask only for its built-in resources.
        self.assertEqual([url for url, _ in sent if url.split(':')[0] not in ('file', 'blob', 'data', 'chrome')], [],
                         'a request went to the network')
        by_page = [url for url, document in sent if document == PAGE.as_uri()]
        self.assertEqual(by_page[0], PAGE.as_uri())
        self.assertEqual([url for url in by_page[1:] if not url.startswith('blob:')], [],
                         'the page asked for more than its own worker and downloads')
        self.assertGreater(len(by_page), 1, 'the downloads were not read back')

    def testCoreThatDoesNotStart(self):
        # The page with bytes that are no WebAssembly in place of its core.
        text = PAGE.read_text()
        start = text.index('<script type="application/octet-stream" id="kern-bytes">')
        end = text.index('</script>', start)
        broken = self.folder / 'kaputt.html'
        broken.write_text(text[:start] + '<script type="application/octet-stream" id="kern-bytes">AAAA' + text[end:])
        self.page.open(broken)
        wait_for(lambda: 'Der Rechenkern läuft nicht' in self.page.message(), 'the page to say so')
        self.assertTrue(self.page.is_error())
        self.page.send_file(self.folder / 'kaputt.html')
        self.assertIn('Der Rechenkern läuft nicht', self.page.message())
        self.assertIsNone(self.page.download('tabelle'))


if __name__ == '__main__':
    unittest.main()
