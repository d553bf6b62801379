"""The two browsers the page is tested in, behind one set of steps: headless Chromium through
chromedriver and Selenium, and headless Firefox ESR through its own remote protocol Marionette,
spoken by a small client of the standard library (no geckodriver). Each starts with an empty
profile in the caller's folder, is kept off the network (no name looked up, no proxy reachable,
the browser's own background services off) and loads the page from file://.
"""

import base64
import json
import os
import pathlib
import shutil
import signal
import socket
import subprocess
import time

PAGE = pathlib.Path(os.environ['BMP2S65_WEB_PAGE'])
FIREFOX = shutil.which('firefox-esr')


def wait_for(condition, what, limit=60):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.01)
    raise AssertionError('waited %d s for %s' % (limit, what))


def process_tree(root):
    """The pids of `root` and all its descendants."""
    children = {}
    for entry in pathlib.Path('/proc').iterdir():
        if entry.name.isdigit():
            try:
                parent = int((entry / 'stat').read_text().rsplit(')', 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                continue
            children.setdefault(parent, []).append(int(entry.name))
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(children.get(pid, []))
    return found


def resident(root):
    """The resident memory of each process under `root`, in bytes, by pid."""
    sizes = {}
    for pid in process_tree(root):
        try:
            for line in pathlib.Path('/proc/%d/status' % pid).read_text().splitlines():
                if line.startswith('VmRSS:'):
                    sizes[pid] = int(line.split()[1]) * 1024
        except OSError:
            pass
    return sizes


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

IDLE = """
const message = document.getElementById('meldung');
const text = message.textContent;
return message.getAttribute('aria-busy') !== 'true' && text !== '' && !text.endsWith('wird gelesen …');
"""

CLIPBOARD_TEXT = """
const done = arguments[arguments.length - 1];
navigator.clipboard.readText().then(done, (error) => done('!' + error));
"""

# Choices whose value the page takes as it is typed; the others when they change.
TYPED = ('hintergrund', 'breite', 'hoehe', 'name', 'label')


class Page:
    """The steps a test takes on the page, over the few primitives each browser gives."""

    def wait_ready(self):
        wait_for(lambda: self.message().startswith('Bereit'), 'the core to start')

    def message(self):
        return self.js("return document.getElementById('meldung').textContent")

    def is_error(self):
        return self.js("return document.getElementById('meldung').classList.contains('fehler')")

    def wait_idle(self):
        wait_for(lambda: self.js(IDLE), 'the page to show what it made')

    def choose(self, path):
        """Feeds a file through `quelle` and waits until the page has shown what became of it."""
        self.js("document.getElementById('meldung').textContent = ''")
        self.send_file(path)
        self.wait_idle()

    def choose_bytes(self, folder, name, data):
        path = pathlib.Path(folder) / name
        path.write_bytes(data)
        self.choose(path)

    def choose_many(self, paths, field='quelle'):
        """Feeds several files at once through `quelle` (or `dazu-quelle`, behind "Hinzufügen") and
        waits until the page has every table and bilder.zip."""
        self.js("document.getElementById('meldung').textContent = ''")
        self.send_file('\n'.join(str(path) for path in paths), field)
        self.wait_idle()

    def set(self, element, value):
        """Sets a choice as the user does, the value then its event, and waits for the page."""
        self.js("const e = document.getElementById(arguments[0]);"
                "if (e.type === 'checkbox') { e.checked = arguments[1]; } else { e.value = arguments[1]; }"
                "e.dispatchEvent(new Event(arguments[2]))", element, value, 'input' if element in TYPED else 'change')
        self.wait_idle()

    def attribute(self, element, name):
        return self.js("return document.getElementById(arguments[0]).getAttribute(arguments[1])", element, name)

    def download(self, link):
        """The bytes behind a download link, None while it has no href."""
        url = self.attribute(link, 'href')
        if url is None:
            return None
        encoded = self.js_async(BYTES_OF_URL, url)
        assert not encoded.startswith('!'), encoded
        return base64.b64decode(encoded)

    def canvas(self, name='vorschau'):
        width, height, encoded = self.js(PIXELS_OF_CANVAS, name)
        rgba = base64.b64decode(encoded)
        return width, height, [tuple(rgba[k:k + 4]) for k in range(0, len(rgba), 4)]

    def clipboard_text(self):
        text = self.js_async(CLIPBOARD_TEXT)
        assert not text.startswith('!'), text
        return text

    def write_clipboard(self, script, *arguments):
        """Runs a script that puts something on the clipboard and calls back with '' or why not."""
        said = self.js_async(script, *arguments)
        assert said == '', said


class Chromium(Page):
    """The page in a fresh headless Chromium with an empty profile."""

    name = 'Chromium'
    pastes_files = True  # its headless clipboard holds pictures too
    logs_requests = True

    def __init__(self, folder, page=PAGE, log_requests=False, ready=True):
        # Selenium only here, so that the Firefox run needs none.
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        options = webdriver.ChromeOptions()
        options.binary_location = '/usr/bin/chromium'
        for argument in ('--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                         '--disable-background-networking', '--disable-component-update', '--disable-sync',
                         # No name is looked up and no proxy asked: nothing leaves the machine.
                         '--host-resolver-rules=MAP * ~NOTFOUND', '--no-proxy-server',
                         '--user-data-dir=' + str(pathlib.Path(folder) / 'chromium'), '--window-size=1000,900'):
            options.add_argument(argument)
        if os.geteuid() == 0:
            options.add_argument('--no-sandbox')
        if log_requests:
            options.set_capability('goog:loggingPrefs', {'performance': 'ALL'})
        self.driver = webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=options)
        try:
            self.driver.set_script_timeout(120)
            self.driver.execute_cdp_cmd('Browser.grantPermissions',
                                        {'permissions': ['clipboardReadWrite', 'clipboardSanitizedWrite']})
            if log_requests:
                self.driver.get_log('performance')  # what the browser did before the page
            self.open(page)
            if ready:
                self.wait_ready()
        except BaseException:
            self.close()
            raise

    @property
    def root(self):
        """The pid of the process that started the browser, an ancestor of all of its own."""
        return self.driver.service.process.pid

    def close(self):
        self.driver.quit()

    def js(self, script, *arguments):
        return self.driver.execute_script(script, *arguments)

    def js_async(self, script, *arguments):
        return self.driver.execute_async_script(script, *arguments)

    def open(self, page):
        self.driver.get(page.as_uri())

    def send_file(self, path, field='quelle'):
        self.driver.find_element('id', field).send_keys(str(path))

    def click(self, element):
        self.driver.find_element('id', element).click()

    def click_at(self, selector):
        self.driver.find_element('css selector', selector).click()

    def control(self, letter):
        """Ctrl and a letter, as the user types them into the focused element."""
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.keys import Keys
        ActionChains(self.driver).key_down(Keys.CONTROL).send_keys(letter).key_up(Keys.CONTROL).perform()

    def viewport(self, width, height=800):
        """A phone's screen: `width` CSS pixels wide, the page laid out as a phone lays it out."""
        self.driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride',
                                    {'width': width, 'height': height, 'deviceScaleFactor': 1, 'mobile': True})

    def requests(self):
        """Every request the browser sent, as (address, address of the document that sent it)."""
        sent = []
        for entry in self.driver.get_log('performance'):
            message = json.loads(entry['message'])['message']
            if message['method'] == 'Network.requestWillBeSent':
                sent.append((message['params']['request']['url'], message['params'].get('documentURL')))
        return sent

    def screenshot(self, path, width, height):
        self.driver.set_window_size(width, height)
        self.driver.save_screenshot(str(path))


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
# own (updates, remote settings, studies, telemetry, safe browsing, captive portal checks) off. The
# page may read the clipboard back without asking.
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
    'dom.events.testing.asyncClipboard': True,
}

ELEMENT = 'element-6066-11e4-a52e-4f735466cecf'  # the key of a WebDriver element reference
CONTROL = '\ue009'


class Firefox(Page):
    """The page in a fresh headless Firefox. Marionette port 0 lets Firefox take a free port, which
    it writes to MarionetteActivePort in the profile, so that parallel runs never clash. Its home
    and caches lie in the caller's folder too."""

    name = 'Firefox'
    pastes_files = False  # its headless clipboard holds text alone
    logs_requests = False  # Marionette keeps no log of requests

    def __init__(self, folder, page=PAGE, log_requests=False, ready=True):
        home = pathlib.Path(folder) / 'firefox'
        profile = home / 'profil'
        profile.mkdir(parents=True)
        (profile / 'user.js').write_text(''.join('user_pref(%s, %s);\n' % (json.dumps(name), json.dumps(value))
                                                 for name, value in PREFERENCES.items()))
        environment = dict(os.environ, HOME=str(home), TMPDIR=str(home), XDG_CACHE_HOME=str(home / 'cache'),
                           XDG_CONFIG_HOME=str(home / 'config'), XDG_DATA_HOME=str(home / 'data'),
                           MOZ_CRASHREPORTER_DISABLE='1')
        with open(home / 'firefox.log', 'wb') as log:
            # System access lets the test zoom the page, as a phone's narrow screen.
            self.process = subprocess.Popen([FIREFOX, '--headless', '--marionette', '-remote-allow-system-access',
                                             '--no-remote', '--profile', str(profile)],
                                            env=environment, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                            start_new_session=True)
        self.marionette = None
        try:
            port_file = profile / 'MarionetteActivePort'
            port = wait_for(lambda: port_file.exists() and port_file.read_text().strip(), 'Marionette to listen', 120)
            self.marionette = Marionette(int(port))
            self.marionette.command('WebDriver:NewSession')
            self.marionette.command('WebDriver:SetTimeouts', {'script': 120000, 'pageLoad': 120000})
            self.marionette.command('WebDriver:SetWindowRect', {'width': 1000, 'height': 900})
            self.open(page)
            if ready:
                self.wait_ready()
        except BaseException:
            self.close()
            raise

    @property
    def root(self):
        return self.process.pid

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

    def js_async(self, script, *arguments):
        return self.marionette.command('WebDriver:ExecuteAsyncScript',
                                       {'script': script, 'args': list(arguments)})['value']

    def found(self, selector):
        answer = self.marionette.command('WebDriver:FindElement', {'using': 'css selector', 'value': selector})
        return answer['value'][ELEMENT]

    def open(self, page):
        self.marionette.command('WebDriver:Navigate', {'url': page.as_uri()})

    def send_file(self, path, field='quelle'):
        self.marionette.command('WebDriver:ElementSendKeys', {'id': self.found('#' + field), 'text': str(path)})

    def click(self, element):
        self.click_at('#' + element)

    def click_at(self, selector):
        self.marionette.command('WebDriver:ElementClick', {'id': self.found(selector)})

    def control(self, letter):
        keys = [{'type': 'keyDown', 'value': CONTROL}, {'type': 'keyDown', 'value': letter},
                {'type': 'keyUp', 'value': letter}, {'type': 'keyUp', 'value': CONTROL}]
        self.marionette.command('WebDriver:PerformActions', {'actions': [{'type': 'key', 'id': 'tasten', 'actions': keys}]})
        self.marionette.command('WebDriver:ReleaseActions')

    def viewport(self, width, height=800):
        """`width` CSS pixels wide: Firefox keeps a window at least 500 wide, so the window is twice
        as wide as asked and the page zoomed to 200 %, which lays it out in `width` CSS pixels."""
        self.marionette.command('WebDriver:SetWindowRect', {'width': 2 * width, 'height': 2 * height})
        self.marionette.command('Marionette:SetContext', {'value': 'chrome'})
        try:
            self.marionette.command('WebDriver:ExecuteScript',
                                    {'script': 'ZoomManager.setZoomForBrowser(gBrowser.selectedBrowser, 2);', 'args': []})
        finally:
            self.marionette.command('Marionette:SetContext', {'value': 'content'})
        wait_for(lambda: self.js('return window.innerWidth') == width, 'the zoom to lay the page out anew', 10)


BROWSERS = {'Chromium': Chromium, 'Firefox': Firefox}
