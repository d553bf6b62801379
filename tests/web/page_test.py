"""The web page bmp2s65.html in headless Chromium, loaded from file:// and driven through WebDriver.

Its S65.h is compared byte for byte with what the native bmp2s65 writes for the same file, its
display picture and preview bitmap with what s65vorschau makes of that table; fitted and dithered
tables are checked against the source picture. Every file lives in a temporary folder of the test.
The environment names the page (BMP2S65_WEB_PAGE), the native programs (BMP2S65_BINARY,
S65VORSCHAU_BINARY), the BMP Suite's folder (BMP2S65_BMPSUITE, optional) and where the screenshot
goes (BMP2S65_WEB_SCREENSHOT).
"""

import base64
import json
import os
import pathlib
import statistics
import struct
import subprocess
import tempfile
import time
import unittest
import zlib

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

PAGE = pathlib.Path(os.environ['BMP2S65_WEB_PAGE'])
TOOL = os.environ['BMP2S65_BINARY']
PREVIEW = os.environ['S65VORSCHAU_BINARY']
DISPLAY = (176, 132)
SIZE_LINE = b'; Gr\xf6\xdfe (X*Y): '

RED, GREEN, BLUE, YELLOW, WHITE = (255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0), (255, 255, 255)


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


def png(picture):
    """A PNG of red, green, blue and alpha."""
    width, height, pixels = picture
    raw = b''.join(b'\0' + bytes(v for pixel in pixels[y * width:(y + 1) * width] for v in pixel)
                   for y in range(height))

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))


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


def s65vorschau(table):
    """The preview bitmap s65vorschau writes for a table, None when it refuses it."""
    with tempfile.TemporaryDirectory() as folder:
        work = pathlib.Path(folder)
        (work / 'S65.h').write_bytes(table)
        run = subprocess.run([PREVIEW, 'S65.h', 'bild.bmp'], cwd=work, capture_output=True, timeout=60)
        return (work / 'bild.bmp').read_bytes() if run.returncode == 0 else None


def wait_for(condition, what, limit=30):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.01)
    raise AssertionError('waited %d s for %s' % (limit, what))


BYTES_OF_URL = """
const done = arguments[arguments.length - 1];
fetch(arguments[0]).then((response) => response.arrayBuffer()).then((buffer) => {
  const bytes = new Uint8Array(buffer);
  let text = '';
  for (let k = 0; k < bytes.length; k += 0x8000) {
    text += String.fromCharCode.apply(null, bytes.subarray(k, k + 0x8000));
  }
  done(btoa(text));
}).catch((error) => done('!' + error));
"""

PIXELS_OF_CANVAS = """
const canvas = document.getElementById(arguments[0]);
const bytes = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
let text = '';
for (let k = 0; k < bytes.length; k += 0x8000) {
  text += String.fromCharCode.apply(null, bytes.subarray(k, k + 0x8000));
}
return [canvas.width, canvas.height, btoa(text)];
"""


class Browser:
    """The page in a fresh headless Chromium with an empty profile."""

    def __init__(self, log_requests=False, size=(1000, 900)):
        self.profile = tempfile.TemporaryDirectory()
        options = webdriver.ChromeOptions()
        options.binary_location = '/usr/bin/chromium'
        for argument in ('--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                         '--disable-background-networking', '--disable-component-update', '--disable-sync',
                         # No name is looked up and no proxy asked: nothing leaves the machine.
                         '--host-resolver-rules=MAP * ~NOTFOUND', '--no-proxy-server',
                         '--user-data-dir=' + self.profile.name, '--window-size=%d,%d' % size):
            options.add_argument(argument)
        if os.geteuid() == 0:
            options.add_argument('--no-sandbox')
        if log_requests:
            options.set_capability('goog:loggingPrefs', {'performance': 'ALL'})
        self.driver = webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=options)
        self.driver.set_script_timeout(60)
        if log_requests:
            self.driver.get_log('performance')  # what the browser did before the page
        self.driver.get(PAGE.as_uri())
        wait_for(lambda: self.message().startswith('Bereit'), 'the core to start')

    def close(self):
        self.driver.quit()
        self.profile.cleanup()

    def js(self, script, *arguments):
        return self.driver.execute_script(script, *arguments)

    def message(self):
        return self.js("return document.getElementById('meldung').textContent")

    def choose(self, path):
        """Feeds a file through `quelle` and waits until the page has shown what became of it."""
        self.js("document.getElementById('meldung').textContent = ''; document.getElementById('quelle').value = ''")
        self.driver.find_element('id', 'quelle').send_keys(str(path))
        wait_for(lambda: self.message() and not self.message().endswith('wird gelesen …'), 'the page to read ' + path.name)

    def choose_bytes(self, folder, name, data):
        path = pathlib.Path(folder) / name
        path.write_bytes(data)
        self.choose(path)

    def set(self, element, value):
        """Sets a choice as the user does: the value, then its event."""
        event = 'input' if element == 'hintergrund' else 'change'
        self.js("const e = document.getElementById(arguments[0]); e.value = arguments[1];"
                "e.dispatchEvent(new Event(arguments[2]))", element, value, event)

    def download(self, link):
        """The bytes behind a download link, None while it has no href."""
        url = self.js("return document.getElementById(arguments[0]).getAttribute('href')", link)
        if url is None:
            return None
        encoded = self.driver.execute_async_script(BYTES_OF_URL, url)
        assert not encoded.startswith('!'), encoded
        return base64.b64decode(encoded)

    def canvas(self, name='vorschau'):
        width, height, encoded = self.js(PIXELS_OF_CANVAS, name)
        rgba = base64.b64decode(encoded)
        return width, height, [tuple(rgba[k:k + 4]) for k in range(0, len(rgba), 4)]

    def requests(self):
        """Every request the browser sent, as (address, address of the document that sent it)."""
        sent = []
        for entry in self.driver.get_log('performance'):
            message = json.loads(entry['message'])['message']
            if message['method'] == 'Network.requestWillBeSent':
                sent.append((message['params']['request']['url'], message['params'].get('documentURL')))
        return sent


class PageTestCase(unittest.TestCase):
    """Each test has a page of its own and a temporary folder for its files."""

    log_requests = False

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        self.page = Browser(self.log_requests)
        self.addCleanup(self.page.close)

    def offered(self):
        """The table on offer, after checking that the display picture and the preview bitmap are
        what s65vorschau makes of it."""
        table = self.page.download('tabelle')
        if table is None:
            self.assertIsNone(self.page.download('vorschaubild'))
            return None
        preview = s65vorschau(table)
        self.assertEqual(self.page.download('vorschaubild'), preview)
        if preview is not None:
            width, height, pixels = bitmap_pixels(preview)
            self.assertEqual(self.page.canvas(), (width, height, [p + (255,) for p in pixels]),
                             'the display picture is not what s65vorschau shows')
        return table

    def assert_fitted(self, table, words=None):
        """The words of a table of the display's size, which must be `words` when given."""
        self.assertIsNotNone(table, 'no table offered')
        width, height, found = words_of(table)
        self.assertEqual((width, height), DISPLAY)
        if words is not None:
            self.assertEqual(table, table_of(*DISPLAY, words))
        return found


class PageConverts(PageTestCase):
    """A bitmap that bmp2s65 converts gives its very table and reports; one it refuses is fitted."""

    def assert_as_bmp2s65(self, name, data):
        said, table = bmp2s65(name, data)
        self.page.choose_bytes(self.folder.name, name, data)
        offered = self.offered()
        message = self.page.message().strip('\n')
        if table is not None:
            self.assertEqual(message, said)
            self.assertEqual(offered, table, 'S65.h differs from bmp2s65\'s')
            return 'converted'
        if data.startswith(b'BM'):  # the page says why it fits a bitmap
            self.assertTrue(message.startswith(said + '\n'), message)
        if offered is None:
            self.assertIn('!! Der Browser kann dieses Bild nicht lesen !!', message)
            return 'unreadable'
        self.assert_fitted(offered)
        self.assertIn('Zuschneiden auf 176 x 132', message)
        return 'fitted'

    def testBmpSuite(self):
        folder = os.environ.get('BMP2S65_BMPSUITE', '')
        if not os.path.isdir(folder):
            self.skipTest('BMP2S65_BMPSUITE does not name the BMP Suite\'s folder: suite not run')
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
            ('gross.bmp', bmp((width, height, pixels)), '!! Bild zu gross: hoechstens 38720 Pixel !!', halved),
            ('alpha.bmp', bmp(display, bits=32), '!! Keine unkomprimierte 24-Bit-Bitmap !!',
             [pack(p) for p in display[2]]),
        ]
        for name, data, refusal, words in cases:
            with self.subTest(name):
                self.assertEqual(self.assert_as_bmp2s65(name, data), 'fitted')
                self.assertIn(refusal, self.page.message())
                self.assert_fitted(self.offered(), words)


class PageFits(PageTestCase):
    """Pictures the browser decodes, in the three fittings, on the background colour."""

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
        self.page.choose_bytes(self.folder.name, name, data)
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
                        colour = background if expected == 'background' else expected
                        shows = max(abs(a - b) for a, b in zip(found, colour)) <= tolerance
                    self.assertTrue(shows, '%s at %d, %d: %s, not %s' % (fitting, x, y, found, expected))
                self.assertIn(fitting.capitalize() + ' auf 176 x 132', self.page.message())

    def testTransparentPng(self):
        # The inside is transparent: it shows the background in every fitting.
        picture = bordered(400, 200, lambda x, y: (255, 0, 255, 0))
        background = widen(pack((0x33, 0x66, 0x99)))
        self.assert_fittings('durchsichtig.png', png(picture), lambda found: found == background, 0)

    def testJpegPhoto(self):
        photo = pathlib.Path(self.folder.name) / 'foto.jpg'
        # A cloudy photo of faint colours inside the bands; JPEG blurs the colours a little.
        subprocess.run(['convert', '-seed', '7', '-size', '400x200', 'plasma:', '-modulate', '100,15',
                        '-fill', 'red', '-draw', 'rectangle 0,0 39,199', '-fill', 'blue', '-draw', 'rectangle 360,0 399,199',
                        '-fill', 'lime', '-draw', 'rectangle 40,0 359,19', '-fill', 'yellow',
                        '-draw', 'rectangle 40,180 359,199', '-type', 'TrueColor', '-quality', '95', str(photo)],
                       check=True)
        self.assert_fittings('foto.jpg', photo.read_bytes(), lambda found: max(found) - min(found) < 80, 40)

    def testBackgroundColour(self):
        picture = bordered(400, 200, lambda x, y: (255, 255, 255, 255))
        self.page.choose_bytes(self.folder.name, 'weiss.png', png(picture))
        self.page.set('anpassen', 'einpassen')
        margins = [y * DISPLAY[0] + x for y in list(range(22)) + list(range(110, 132)) for x in range(176)]
        for colour in ('#336699', '#cc3300', '#000000'):
            with self.subTest(colour):
                self.page.set('hintergrund', colour)
                words = self.assert_fitted(self.offered())
                word = pack(bytes.fromhex(colour[1:]))
                self.assertEqual({words[k] for k in margins}, {word})
                self.assertEqual(words[66 * 176 + 88], pack(WHITE))

    def testConvertedBitmapFittedOnlyWhenAsked(self):
        data = bmp(test_pattern(100, 100))
        self.page.choose_bytes(self.folder.name, 'quadrat.bmp', data)
        self.assertEqual(self.offered(), bmp2s65('quadrat.bmp', data)[1])
        self.page.set('anpassen', 'einpassen')
        words = self.assert_fitted(self.offered())
        self.assertEqual(words[0], pack((0, 0, 0)))  # the black background beside the square
        self.assertIn('Bild: 100 x 100 Pixel, Einpassen auf 176 x 132', self.page.message())

    def testFileThatNeitherReads(self):
        self.page.choose_bytes(self.folder.name, 'notiz.txt', b'Kein Bild, nur Text.\n' * 10)
        self.assertIsNone(self.offered())
        self.assertEqual(self.page.message(), '!! Der Browser kann dieses Bild nicht lesen !!')


class PageDithers(PageTestCase):
    """Error diffusion on a smooth gradient against truncation."""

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
        self.page.choose_bytes(self.folder.name, 'verlauf.png', png(picture))
        truncated = self.offered()
        self.assertEqual(truncated, table_of(*DISPLAY, [pack(p) for p in picture[2]]))
        self.page.set('dithering', 'fehlerverteilung')
        dithered = self.offered()
        self.assert_fitted(dithered)
        self.assertIn('Dithering: Fehlerverteilung', self.page.message())

        error, _, bands = self.quality(picture[2], truncated)
        dithered_error, farthest, dithered_bands = self.quality(picture[2], dithered)
        print('Mittlerer Fehler der 4x4-Bloecke: abgeschnitten %.2f, Fehlerverteilung %.2f' % (error, dithered_error))
        self.assertLess(dithered_error, error / 4)
        self.assertLessEqual(farthest, 2)
        self.assertGreater(bands, 50)
        self.assertEqual(dithered_bands, 0)


class PageAlone(PageTestCase):
    """The page itself: one small file that asks the network for nothing; its speed and its look."""

    log_requests = True

    def testOneSmallFileWithoutRequests(self):
        self.assertLess(PAGE.stat().st_size, 1000000)
        photo = pathlib.Path(self.folder.name) / 'foto.jpg'
        subprocess.run(['convert', '-seed', '3', '-size', '320x240', 'plasma:', str(photo)], check=True)
        self.page.choose(photo)
        for element, value in (('anpassen', 'einpassen'), ('dithering', 'fehlerverteilung'), ('hintergrund', '#ff8800')):
            self.page.set(element, value)
        self.page.choose_bytes(self.folder.name, 'bild.bmp', bmp(test_pattern(*DISPLAY)))
        self.assertIsNotNone(self.offered())
        sent = self.page.requests()
        # The browser's own pages (its new tab) ask only for its built-in resources.
        self.assertEqual([url for url, _ in sent if url.split(':')[0] not in ('file', 'blob', 'data', 'chrome')], [],
                         'a request went to the network')
        by_page = [url for url, document in sent if document == PAGE.as_uri()]
        self.assertEqual(by_page[0], PAGE.as_uri())
        self.assertEqual([url for url in by_page[1:] if not url.startswith('blob:')], [],
                         'the page asked for more than its own downloads')
        self.assertGreater(len(by_page), 1, 'the downloads were not read back')

    def testSpeedAndScreenshot(self):
        # A 176 x 132 photo from the file to the preview and the table, then a changed choice.
        photo = pathlib.Path(self.folder.name) / 'foto.jpg'
        subprocess.run(['convert', '-seed', '11', '-size', '176x132', 'plasma:', '-blur', '0x1', str(photo)], check=True)
        self.page.js("""
            window.measured = [];
            const link = document.getElementById('tabelle');
            document.getElementById('quelle').addEventListener('change', (event) => { window.chosen = event.timeStamp; });
            new MutationObserver(() => { if (link.href) window.measured.push(performance.now() - window.chosen); })
              .observe(link, { attributes: true, attributeFilter: ['href'] });""")
        for _ in range(5):
            self.page.choose(photo)
        to_table = statistics.median(wait_for(lambda: self.page.js('return window.measured'), 'the times'))
        changed = []
        for value in ('fehlerverteilung', 'aus') * 3:
            changed.append(self.page.driver.execute_async_script("""
                const done = arguments[arguments.length - 1];
                const start = performance.now();
                const choice = document.getElementById('dithering');
                choice.value = arguments[0];
                choice.dispatchEvent(new Event('change'));
                requestAnimationFrame(() => done(performance.now() - start));""", value))
        print('Geschwindigkeit im Browser: Foto 176 x 132 von der Datei bis Vorschau und Tabelle %.1f ms, '
              'eine geaenderte Wahl bis zur neuen Vorschau %.1f ms (Median)' % (to_table, statistics.median(changed)))

        screenshot = os.environ.get('BMP2S65_WEB_SCREENSHOT')
        if screenshot:
            shot = pathlib.Path(self.folder.name) / 'rose.png'
            subprocess.run(['convert', 'rose:', '-resize', '200%', str(shot)], check=True)
            self.page.driver.set_window_size(1200, 1150)
            self.page.choose(shot)
            self.page.set('dithering', 'fehlerverteilung')
            self.page.driver.save_screenshot(screenshot)


if __name__ == '__main__':
    unittest.main()
