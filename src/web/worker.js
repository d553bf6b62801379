// The page's worker, where the heavy work runs: it starts the core from the bytes the page hands
// over, lets the core read each file (the core pulls the bytes it reads), and fills the core's
// working copy of a picture: from the core's own decoder (PNG, bitmaps), from the browser's
// decoding read back in strips of rows (JPEG, GIF, WebP, AVIF), or from the page's drawing of an
// SVG at the size the core names. Every decision is the core's (src/page/); the worker passes it
// the form's settings as they stand. Requests run one after the other; a newer one makes an older
// one stop at its next strip. Runs before the core's own script, in its scope.
'use strict';

const AS_STORED = { premultiplyAlpha: 'none', colorSpaceConversion: 'none' };
// About this many pixels are read between two looks at the messages: some milliseconds' work.
const STRIP_PIXELS = 1 << 20;

let startCore = null;
const coreRunning = new Promise((resolve) => {
  Module.onRuntimeInitialized = resolve;
});

// The core is compiled from the page's own bytes: nothing is fetched.
Module.instantiateWasm = function (imports, receiveInstance) {
  startCore = (bytes) => WebAssembly.instantiate(bytes, imports).then(
    (output) => receiveInstance(output.instance),
    (error) => postMessage({ type: 'failed', reason: String(error) }));
  return {};
};
Module.onAbort = (what) => postMessage({ type: 'failed', reason: String(what) });

// The file taken last, and what the core holds of it.
const file = {
  blob: null,
  core: 0,         // the core's File
  held: 0,         // the core's Decoding of it
  size: null,      // of the core's own decoding, once its header was read
  decoding: null,  // once asked for, the promise of the browser's decoding (null if it has none)
};
let latest = 0;
let queue = Promise.resolve();
const drawings = new Map();  // the page's drawings asked for, by request

const reader = new FileReaderSync();
Module.pull = function (into, size, offset) {
  let bytes;
  try {
    bytes = new Uint8Array(reader.readAsArrayBuffer(file.blob.slice(offset, offset + size)));
  } catch (error) {
    return 0;  // a file that can no longer be read ends here
  }
  HEAPU8.set(bytes, into);
  return bytes.length;
};

// Calls the core with `text` in memory of its own, as a pointer and a size before `more`.
function with_text(text, call, ...more) {
  const bytes = new TextEncoder().encode(text);
  const pointer = Module._malloc(Math.max(bytes.length, 1));
  HEAPU8.set(bytes, pointer);
  try {
    return call(pointer, bytes.length, ...more);
  } finally {
    Module._free(pointer);
  }
}

// Calls the core with room for two numbers it writes, and returns them.
function two_numbers(call) {
  const pointer = Module._malloc(8);
  try {
    call(pointer);
    return [HEAP32[pointer >> 2], HEAP32[(pointer >> 2) + 1]];
  } finally {
    Module._free(pointer);
  }
}

// Lets the messages that came meanwhile in, without a timer's delay.
function pause() {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = resolve;
    channel.port2.postMessage(null);
  });
}

function take(blob, name) {
  if (file.decoding !== null) {
    file.decoding.then((bitmap) => bitmap && bitmap.close());
  }
  if (file.core !== 0) {
    Module._page_file_free(file.core);
    Module._page_decoding_free(file.held);
  }
  file.blob = blob;
  file.decoding = null;
  file.size = null;
  file.core = with_text(name, (at, size) => Module._page_read(at, size));
  file.held = Module._page_decoding_new();
}

function holds(form, [width, height]) {
  return with_text(form, (at, size) => Module._page_holds(file.held, at, size, width, height)) === 1;
}

function start(form, [width, height]) {
  return with_text(form, (at, size) => Module._page_start(file.held, at, size, width, height)) === 1;
}

// The core reads the file itself, a strip of rows at a time.
async function read_in_core(request, form) {
  if (file.size === null) {
    const opened = two_numbers((size) => Module._page_core_close(Module._page_core_open(file.core, size)));
    file.size = opened;
  }
  if (holds(form, file.size)) {
    return true;
  }
  let reading = 0;
  const size = two_numbers((at) => { reading = Module._page_core_open(file.core, at); });
  try {
    if (!start(form, size)) {
      return true;
    }
    const pixels = Math.max(size[0], STRIP_PIXELS);
    while (Module._page_core_read(reading, file.held, pixels) === 1) {
      await pause();
      if (request !== latest) {
        start('', [0, 0]);
        return false;
      }
    }
  } finally {
    Module._page_core_close(reading);
  }
  return true;
}

// Hands the core whole rows of a picture of `width` x `height`, a strip at a time: `rows_of`
// gives the red, green, blue and alpha bytes of `count` rows from row `y` on.
async function hand_over_rows(request, width, height, rows_of) {
  const rows = Math.max(1, Math.floor(STRIP_PIXELS / width));
  const strip = Module._malloc(4 * width * Math.min(rows, height));
  try {
    for (let y = 0; y < height; y += rows) {
      const count = Math.min(rows, height - y);
      HEAPU8.set(rows_of(y, count), strip);
      Module._page_add_rows(file.held, y, strip, 4 * width * count);
      await pause();
      if (request !== latest) {
        start('', [0, 0]);  // what was read is not a whole reading
        return false;
      }
    }
  } finally {
    Module._free(strip);
  }
  return true;
}

// The browser decodes the file; its decoding is read back in strips of rows.
async function read_in_browser(request, form) {
  if (file.decoding === null) {
    file.decoding = createImageBitmap(file.blob, Object.assign({ imageOrientation: 'from-image' }, AS_STORED))
      .catch(() => null);
  }
  const bitmap = await file.decoding;
  if (request !== latest) {
    return false;
  }
  const size = bitmap === null ? [0, 0] : [bitmap.width, bitmap.height];
  if (holds(form, size)) {
    return true;
  }
  if (!start(form, size) || bitmap === null) {
    return true;
  }
  const width = size[0];  // no destructuring here: the build's minifier drops such a declaration
  const height = size[1];
  const canvas = new OffscreenCanvas(width, Math.min(height, Math.max(1, Math.floor(STRIP_PIXELS / width))));
  const context = canvas.getContext('2d', { willReadFrequently: true });
  return hand_over_rows(request, width, height, (y, count) => {
    context.clearRect(0, 0, width, canvas.height);
    context.drawImage(bitmap, 0, y, width, count, 0, 0, width, count);
    return context.getImageData(0, 0, width, count).data;
  });
}

// The page draws the SVG at the size the core names, which the core then takes as a decoding.
async function read_drawn(request, form) {
  const size = two_numbers((at) => with_text(form, (text, length) => Module._page_drawn(file.core, text, length, at)));
  if (holds(form, size)) {
    return true;
  }
  const drawn = size[0] > 0 ? await new Promise((resolve) => {
    drawings.set(request, resolve);
    postMessage({ type: 'draw', id: request, width: size[0], height: size[1] });
  }) : null;
  if (request !== latest) {
    return false;
  }
  if (!start(form, drawn === null ? [0, 0] : size) || drawn === null) {
    return true;
  }
  const pixels = new Uint8Array(drawn);
  return hand_over_rows(request, size[0], size[1], (y, count) => pixels.subarray(4 * size[0] * y, 4 * size[0] * (y + count)));
}

const READERS = [read_in_browser, read_in_core, read_drawn];

function post_result(request) {
  const made = Module.made;
  Module.made = null;
  made.type = 'done';
  made.id = request;
  made.memory = HEAPU8.length;
  const moved = [made.table.buffer, made.preview.buffer];
  for (const picture of [made.source, made.display]) {
    if (picture !== null) {
      moved.push(picture.buffer);
    }
  }
  postMessage(made, moved);
}

async function make(message) {
  await coreRunning;
  if (message.file) {
    take(message.file, message.name);
  }
  const form = new URLSearchParams(message.settings).toString();
  const read = READERS[Module._page_reader(file.core)];
  if (message.id !== latest || (read && !(await read(message.id, form)))) {
    postMessage({ type: 'superseded', id: message.id });
    return;
  }
  with_text(form, (at, size) => Module._page_make(file.core, file.held, at, size));
  post_result(message.id);
}

self.onmessage = function (event) {
  const message = event.data;
  if (message.type === 'start') {
    startCore(Uint8Array.from(atob(message.core), (c) => c.charCodeAt(0)));
  } else if (message.type === 'make') {
    latest = message.id;
    queue = queue.then(() => make(message)).catch((error) => postMessage({ type: 'failed', reason: String(error) }));
  } else if (message.type === 'drawn' && drawings.has(message.id)) {
    drawings.get(message.id)(message.pixels);
    drawings.delete(message.id);
  }
};

coreRunning.then(() => postMessage({ type: 'ready' }));
