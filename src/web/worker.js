// The page's worker, where the heavy work runs: it starts the core from the bytes the page hands
// over, lets the core read each entry's file (the core pulls the bytes it reads), and fills the
// core's working copy of a picture: from the core's own decoder (PNG, bitmaps), from the browser's
// decoding read back in strips of rows (JPEG, GIF, WebP, AVIF), or from the page's drawing of an
// SVG at the size the core names. Every decision is the core's (src/page/); the worker passes it
// each entry's settings as the page holds them. Requests run one after the other, the selected
// entry's first; a newer request for an entry makes an older one stop at its next strip, and so
// does one for the selected entry while another entry's is read, which then waits. Only the
// selected entry's file and copy are kept between requests: any other is let go once its table is
// made. Runs before the core's own script, in its scope.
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

// What the core holds of an entry's file while it is worked on: its File, its Decoding, the size
// of the core's own decoding once its header was read, and the promise of the browser's decoding
// once asked for (null where it has none).
const slots = new Map();  // by entry
let selected = null;      // the entry the page shows
let current = null;       // the slot whose file the core reads
const waiting = new Map();  // by entry, its newest request not yet begun, in the order they came
const gone = new Set();     // entries taken off the list
let working = false;
const drawings = new Map();  // the page's drawings asked for, by request

const reader = new FileReaderSync();
Module.pull = function (into, size, offset) {
  let bytes;
  try {
    bytes = new Uint8Array(reader.readAsArrayBuffer(current.blob.slice(offset, offset + size)));
  } catch (error) {
    return 0;  // a file that can no longer be read ends here
  }
  HEAPU8.set(bytes, into);
  return bytes.length;
};

// Memory of the core's heap for `bytes`; a heap at its bound ends the request rather than
// have the caller write from address 0 on.
function room(bytes) {
  const pointer = Module._malloc(bytes);
  if (pointer === 0) {
    throw new Error('zu wenig Speicher');
  }
  return pointer;
}

// Calls the core with `text` in memory of its own, as a pointer and a size before `more`.
function with_text(text, call, ...more) {
  const bytes = new TextEncoder().encode(text);
  const pointer = room(Math.max(bytes.length, 1));
  HEAPU8.set(bytes, pointer);
  try {
    return call(pointer, bytes.length, ...more);
  } finally {
    Module._free(pointer);
  }
}

// Calls the core with room for two numbers it writes, and returns them.
function two_numbers(call) {
  const pointer = room(8);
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

function take(entry, blob, name) {
  const slot = { blob: blob, core: 0, held: 0, size: null, decoding: null };
  current = slot;
  slot.core = with_text(name, (at, size) => Module._page_read(at, size));
  slot.held = Module._page_decoding_new();
  slots.set(entry, slot);
  return slot;
}

function release(slot) {
  if (slot.decoding !== null) {
    slot.decoding.then((bitmap) => bitmap && bitmap.close());
  }
  Module._page_file_free(slot.core);
  Module._page_decoding_free(slot.held);
}

// Lets go of every slot but the selected entry's.
function keep_selected() {
  for (const entry of [...slots.keys()]) {  // no destructuring here: the build's minifier drops it
    if (entry !== selected) {
      release(slots.get(entry));
      slots.delete(entry);
    }
  }
}

// Whether a request must stop: a newer one for its entry came, the entry left the list, or the
// selected entry waits while another one is read.
function stopped(message) {
  return waiting.has(message.entry) || gone.has(message.entry) ||
    (message.entry !== selected && waiting.has(selected));
}

function holds(slot, form, [width, height]) {
  return with_text(form, (at, size) => Module._page_holds(slot.held, at, size, width, height)) === 1;
}

function start(slot, form, [width, height]) {
  return with_text(form, (at, size) => Module._page_start(slot.held, at, size, width, height)) === 1;
}

// The core reads the file itself, a strip of rows at a time.
async function read_in_core(message, slot, form) {
  if (slot.size === null) {
    slot.size = two_numbers((size) => Module._page_core_close(Module._page_core_open(slot.core, size)));
  }
  if (holds(slot, form, slot.size)) {
    return true;
  }
  let reading = 0;
  const size = two_numbers((at) => { reading = Module._page_core_open(slot.core, at); });
  try {
    if (!start(slot, form, size)) {
      return true;
    }
    const pixels = Math.max(size[0], STRIP_PIXELS);
    while (Module._page_core_read(reading, slot.held, pixels) === 1) {
      await pause();
      if (stopped(message)) {
        start(slot, '', [0, 0]);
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
async function hand_over_rows(message, slot, width, height, rows_of) {
  const rows = Math.max(1, Math.floor(STRIP_PIXELS / width));
  const strip = room(4 * width * Math.min(rows, height));
  try {
    for (let y = 0; y < height; y += rows) {
      const count = Math.min(rows, height - y);
      HEAPU8.set(rows_of(y, count), strip);
      Module._page_add_rows(slot.held, y, strip, 4 * width * count);
      await pause();
      if (stopped(message)) {
        start(slot, '', [0, 0]);  // what was read is not a whole reading
        return false;
      }
    }
  } finally {
    Module._free(strip);
  }
  return true;
}

// The browser decodes the file; its decoding is read back in strips of rows.
async function read_in_browser(message, slot, form) {
  if (slot.decoding === null) {
    slot.decoding = createImageBitmap(slot.blob, Object.assign({ imageOrientation: 'from-image' }, AS_STORED))
      .catch(() => null);
  }
  const bitmap = await slot.decoding;
  if (stopped(message)) {
    return false;
  }
  const size = bitmap === null ? [0, 0] : [bitmap.width, bitmap.height];
  if (holds(slot, form, size)) {
    return true;
  }
  if (!start(slot, form, size) || bitmap === null) {
    return true;
  }
  const width = size[0];  // no destructuring here: the build's minifier drops such a declaration
  const height = size[1];
  const canvas = new OffscreenCanvas(width, Math.min(height, Math.max(1, Math.floor(STRIP_PIXELS / width))));
  const context = canvas.getContext('2d', { willReadFrequently: true });
  return hand_over_rows(message, slot, width, height, (y, count) => {
    context.clearRect(0, 0, width, canvas.height);
    context.drawImage(bitmap, 0, y, width, count, 0, 0, width, count);
    return context.getImageData(0, 0, width, count).data;
  });
}

// The page draws the SVG at the size the core names, which the core then takes as a decoding.
async function read_drawn(message, slot, form) {
  const size = two_numbers((at) => with_text(form, (text, length) => Module._page_drawn(slot.core, text, length, at)));
  if (holds(slot, form, size)) {
    return true;
  }
  const drawn = size[0] > 0 ? await new Promise((resolve) => {
    drawings.set(message.id, resolve);
    postMessage({ type: 'draw', id: message.id, entry: message.entry, width: size[0], height: size[1] });
  }) : null;
  if (stopped(message)) {
    return false;
  }
  if (!start(slot, form, drawn === null ? [0, 0] : size) || drawn === null) {
    return true;
  }
  const pixels = new Uint8Array(drawn);
  return hand_over_rows(message, slot, size[0], size[1],
                        (y, count) => pixels.subarray(4 * size[0] * y, 4 * size[0] * (y + count)));
}

const READERS = [read_in_browser, read_in_core, read_drawn];

function post_result(message) {
  const made = Module.made;
  Module.made = null;
  made.type = 'done';
  made.id = message.id;
  made.entry = message.entry;
  made.memory = HEAPU8.length;
  const moved = [made.table.buffer, made.preview.buffer];
  for (const picture of [made.source, made.display]) {
    if (picture !== null) {
      moved.push(picture.buffer);
    }
  }
  postMessage(made, moved);
}

// Makes the entry's result; one that must give way to the selected entry waits for its turn again.
async function make(message) {
  const slot = slots.get(message.entry) || take(message.entry, message.file, message.name);
  current = slot;
  const form = new URLSearchParams(message.settings).toString();
  const read = READERS[Module._page_reader(slot.core)];
  if (stopped(message) || (read && !(await read(message, slot, form)))) {
    if (waiting.has(message.entry) || gone.has(message.entry)) {
      postMessage({ type: 'superseded', id: message.id });
    } else {
      waiting.set(message.entry, message);
    }
    return;
  }
  with_text(form, (at, size) => Module._page_make(slot.core, slot.held, at, size));
  post_result(message);
}

// Works through the requests waiting, the selected entry's first, then in the order they came.
async function work() {
  if (working) {
    return;
  }
  working = true;
  await coreRunning;
  while (waiting.size > 0) {
    const entry = waiting.has(selected) ? selected : waiting.keys().next().value;
    const message = waiting.get(entry);
    waiting.delete(entry);
    try {
      await make(message);
    } catch (error) {
      postMessage({ type: 'failed', reason: String(error) });
    }
    keep_selected();
  }
  working = false;
}

// Writes the core's answer for the list's form; bilder.zip also takes the tables' bytes, each
// copied into the core's memory for the call.
function name_list(message) {
  Module.naming = [];
  with_text(message.form, (at, size) => Module._page_naming(at, size));
  postMessage({ type: 'naming', id: message.id, naming: Module.naming });
  Module.naming = null;
}

function bundle_list(message) {
  const tables = message.tables;
  const copies = [];
  let pointers = 0;  // freeing 0 frees nothing
  let sizes = 0;
  try {
    pointers = room(4 * Math.max(tables.length, 1));
    sizes = room(4 * Math.max(tables.length, 1));
    for (let k = 0; k < tables.length; ++k) {
      const bytes = tables[k] || new Uint8Array(0);
      const copy = Module._malloc(Math.max(bytes.length, 1));
      copies.push(copy);
      if (copy === 0) {
        postMessage({ type: 'bundle', id: message.id, zip: null, flash: '', alarm: true, beyondFlash: false,
                      said: '!! Kein bilder.zip: zu wenig Speicher für alle Tabellen !!\n' });
        return;
      }
      HEAPU8.set(bytes, copy);
      HEAP32[(pointers >> 2) + k] = copy;
      HEAP32[(sizes >> 2) + k] = bytes.length;
    }
    Module.zip = [];
    with_text(message.form, (at, size) => Module._page_bundle(at, size, pointers, sizes));
  } finally {
    copies.forEach((copy) => Module._free(copy));
    Module._free(pointers);
    Module._free(sizes);
  }
  const bundle = Module.bundle;
  bundle.zip = bundle.written ? Module.zip : null;
  Module.bundle = null;
  Module.zip = null;
  bundle.type = 'bundle';
  bundle.id = message.id;
  bundle.memory = HEAPU8.length;
  postMessage(bundle, bundle.zip ? bundle.zip.map((part) => part.buffer) : []);
}

self.onmessage = function (event) {
  const message = event.data;
  if (message.type === 'start') {
    startCore(Uint8Array.from(atob(message.core), (c) => c.charCodeAt(0)));
  } else if (message.type === 'make') {
    waiting.set(message.entry, message);
    work();
  } else if (message.type === 'select') {
    selected = message.entry;
    if (!working) {
      keep_selected();
    }
  } else if (message.type === 'forget') {
    waiting.delete(message.entry);
    gone.add(message.entry);
    if (!working) {
      keep_selected();
    }
  } else if (message.type === 'naming' || message.type === 'bundle') {
    coreRunning.then(() => (message.type === 'naming' ? name_list : bundle_list)(message)).catch(
      (error) => postMessage({ type: 'failed', reason: String(error) }));
  } else if (message.type === 'drawn' && drawings.has(message.id)) {
    drawings.get(message.id)(message.pixels);
    drawings.delete(message.id);
  }
};

coreRunning.then(() => postMessage({ type: 'ready' }));
