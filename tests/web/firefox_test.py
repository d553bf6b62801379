"""The web page bmp2s65.html in headless Firefox ESR, loaded from file:// and driven through Marionette.

A smoke test beside page_test.py's Chromium tests: a bitmap that bmp2s65 converts gives its very
S65.h and reports, a transparent PNG is fitted on the background colour. Firefox speaks Marionette
without a driver program; the small client here needs only the standard library. Each test starts
a Firefox of its own with a new profile, and points its home and caches into the test's temporary
folder too. Skipped when firefox-esr is not installed.
"""

import base64
import json
import os
import pathlib
import shutil
import signal
import socket
import subprocess
import tempfile
import unittest

from page_test import (BYTES_OF_URL, DISPLAY, PAGE, PIXELS_OF_CANVAS, RED, SIZE_LINE, bmp, bmp2s65, bordered,
                       pack, png, test_pattern, wait_for, widen, words_of)

FIREFOX = shutil.which('firefox-esr')
ELEMENT = 'element-6066-11e4-a52e-4f735466cecf'  # the key of a WebDriver element reference


class Marionette:
    """Commands to Firefox's remote protocol: each message "<length>:<json>" both ways, a command
    [0, id, name, parameters], its answer [1, id, error, result]."""

    def __init__(self, port):
        self.connection = socket.create_connection(('127.0.0.1', port), timeout=120)
        self.last_id = 0
        self.receive()  # the greeting: {"applicationType": "gecko", "marionetteProtocol": 3}

    def receive(self):
        length = b''
        while not length.endswith(b':'):
            length += self.read(1)
        return json.loads(self.read(int(length[:-1])))

    def read(self, count):
        data = b''
        while len(data) < count:
            chunk = self.connection.recv(count - len(data))
            if not chunk:
                raise ConnectionError('Firefox closed the Marionette connection')
            data += chunk
        return data

    def command(self, name, parameters=None):
        self.last_id += 1
        message = json.dumps([0, self.last_id, name, parameters or {}]).encode()
        self.connection.sendall(b'%d:' % len(message) + message)
        kind, answered, error, result = self.receive()
        if kind != 1 or answered != self.last_id:
            raise ConnectionError('unexpected Marionette message %r' % [kind, answered])
        if error:
            raise AssertionError('%s: %s: %s' % (name, error.get('error'), error.get('message')))
        return result

    def close(self):
        self.connection.close()


# Marionette on a port of Firefox's choosing, and nothing leaving the machine: no name looked up,
# every request sent to a proxy on a closed local port, and the services that Firefox calls on its
# own (updates, remote settings, studies, telemetry, safe browsing, captive portal checks) off.
PREFERENCES = {
    'marionette.port': 0,
    'network.dns.disabled': True,
    'network.trr.mode': 5,
    'network.dns.disablePrefetch': True,
    'network.prefetch-next': False,
    'network.http.speculative-parallel-limit': 0,
    'network.proxy.type': 1,
    'network.proxy.http': '127.0.0.1',
    'network.proxy.http_port': 9,
    'network.proxy.ssl': '127.0.0.1',
    'network.proxy.ssl_port': 9,
    'network.proxy.no_proxies_on': '',
    'network.proxy.allow_hijacking_localhost': True,
    'network.captive-portal-service.enabled': False,
    'network.connectivity-service.enabled': False,
    'services.settings.server': 'http://127.0.0.1:9/',
    'app.update.auto': False,
    'app.normandy.enabled': False,
    'messaging-system.rsexperimentloader.enabled': False,
    'datareporting.policy.dataSubmissionEnabled': False,
    'datareporting.healthreport.uploadEnabled': False,
    'toolkit.telemetry.enabled': False,
    'browser.safebrowsing.malware.enabled': False,
    'browser.safebrowsing.phishing.enabled': False,
    'browser.safebrowsing.downloads.enabled': False,
    'browser.safebrowsing.update.enabled': False,
    'extensions.update.enabled': False,
    'extensions.getAddons.cache.enabled': False,
    'extensions.blocklist.enabled': False,
    'browser.region.update.enabled': False,
    'browser.search.update': False,
    'browser.startup.page': 0,
}


class Firefox:
    """The page in a fresh headless Firefox. Marionette port 0 lets Firefox take a free port, which
    it writes to MarionetteActivePort in the profile, so that parallel runs never clash."""

    def __init__(self, folder):
        home = folder / 'firefox'
        profile = home / 'profil'
        profile.mkdir(parents=True)
        (profile / 'user.js').write_text(''.join('user_pref(%s, %s);\n' % (json.dumps(name), json.dumps(value))
                                                 for name, value in PREFERENCES.items()))
        environment = dict(os.environ, HOME=str(home), TMPDIR=str(home), XDG_CACHE_HOME=str(home / 'cache'),
                           XDG_CONFIG_HOME=str(home / 'config'), XDG_DATA_HOME=str(home / 'data'),
                           MOZ_CRASHREPORTER_DISABLE='1')
        with open(home / 'firefox.log', 'wb') as log:
            self.process = subprocess.Popen([FIREFOX, '--headless', '--marionette', '--no-remote', '--profile', str(profile)],
                                            env=environment, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                            start_new_session=True)
        self.marionette = None
        try:
            port_file = profile / 'MarionetteActivePort'
            port = wait_for(lambda: port_file.exists() and port_file.read_text().strip(), 'Marionette to listen', 120)
            self.marionette = Marionette(int(port))
            self.marionette.command('WebDriver:NewSession')
            self.marionette.command('WebDriver:SetTimeouts', {'script': 60000, 'pageLoad': 120000})
            self.marionette.command('WebDriver:Navigate', {'url': PAGE.as_uri()})
            wait_for(lambda: self.message().startswith('Bereit'), 'the core to start', 60)
        except BaseException:
            self.close()
            raise

    def close(self):
        """Ends Firefox and every process it started: they share its session's process group."""
        if self.marionette is not None:
            self.marionette.close()
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.process.wait(timeout=60)

    def js(self, script, *arguments):
        return self.marionette.command('WebDriver:ExecuteScript', {'script': script, 'args': list(arguments)})['value']

    def message(self):
        return self.js("return document.getElementById('meldung').textContent")

    def set(self, element, value):
        """Sets a choice as the user does: the value, then its event."""
        event = 'input' if element == 'hintergrund' else 'change'
        self.js("const e = document.getElementById(arguments[0]); e.value = arguments[1];"
                "e.dispatchEvent(new Event(arguments[2]))", element, value, event)

    def choose(self, path):
        """Feeds a file through `quelle` and waits until the page has shown what became of it."""
        found = self.marionette.command('WebDriver:FindElement', {'using': 'css selector', 'value': '#quelle'})
        self.marionette.command('WebDriver:ElementSendKeys', {'id': found['value'][ELEMENT], 'text': str(path)})
        wait_for(lambda: self.message() and not self.message().endswith('wird gelesen …'), 'the page to read ' + path.name)

    def table(self):
        """The bytes of the offered S65.h, None when none is offered."""
        url = self.js("return document.getElementById('tabelle').getAttribute('href')")
        if url is None:
            return None
        encoded = self.marionette.command('WebDriver:ExecuteAsyncScript', {'script': BYTES_OF_URL, 'args': [url]})['value']
        if encoded.startswith('!'):
            raise AssertionError('reading the table back: ' + encoded[1:])
        return base64.b64decode(encoded)

    def canvas(self, name):
        width, height, encoded = self.js(PIXELS_OF_CANVAS, name)
        rgba = base64.b64decode(encoded)
        return width, height, [tuple(rgba[k:k + 4]) for k in range(0, len(rgba), 4)]


@unittest.skipUnless(FIREFOX, 'firefox-esr is not installed')
class FirefoxTestCase(unittest.TestCase):
    """Each test has a Firefox of its own and a temporary folder for its files and the profile."""

    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = pathlib.Path(folder.name)
        self.page = Firefox(self.folder)
        self.addCleanup(self.page.close)

    def choose_bytes(self, name, data):
        path = self.folder / name
        path.write_bytes(data)
        self.page.choose(path)


class FirefoxPage(FirefoxTestCase):

    def testConvertsAsBmp2s65(self):
        data = bmp(test_pattern(*DISPLAY))
        said, table = bmp2s65('display.bmp', data)
        self.choose_bytes('display.bmp', data)
        self.assertEqual(self.page.message().strip('\n'), said)
        self.assertIn('fertig', said)
        self.assertEqual(self.page.table(), table, 'S65.h differs from bmp2s65\'s')

    def testFitsTransparentPng(self):
        # The inside is transparent: fitted whole, it shows the background as the margins do.
        self.page.set('hintergrund', '#336699')
        self.page.set('anpassen', 'einpassen')
        self.choose_bytes('durchsichtig.png', png(bordered(400, 200, lambda x, y: (255, 0, 255, 0))))
        self.assertIn('Bild: 400 x 200 Pixel, Einpassen auf 176 x 132', self.page.message())
        table = self.page.table()
        self.assertIsNotNone(table, 'no table offered')
        self.assertTrue(table.startswith(SIZE_LINE + b'176*132\r\n'), table[:40])
        background = widen(pack((0x33, 0x66, 0x99)))
        width, height, pixels = self.page.canvas('vorschau')
        self.assertEqual((width, height), DISPLAY)
        for (x, y), colour in {(88, 66): background, (88, 5): background, (5, 66): RED}.items():
            self.assertEqual(pixels[y * width + x], colour + (255,), 'the display picture at %d, %d' % (x, y))
        self.assertEqual(words_of(table)[2], [pack(p[:3]) for p in pixels])


if __name__ == '__main__':
    unittest.main()
