// The page's worker, where the heavy work runs: it starts the core from the bytes the page hands
// over, lets the core read each file (the core pulls the bytes it reads), decodes any other
// picture in the browser, brings it down to the copy the core wants and returns what the core
// made. Every decision is the core's (src/page/); the worker passes it the form's settings as they
// stand. A newer request supersedes one that still waits for the browser. Runs before the core's
// own script, in its scope.
'use strict';

// How the browser brings a picture down: by area, or to the nearest pixel.
const QUALITIES = ['high', 'pixelated'];
const AS_STORED = { premultiplyAlpha: 'none', colorSpaceConversion: 'none' };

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
  core: 0,      // the core's File
  held: 0,      // the core's Decoding of it
  decoding: null,  // once asked for, the promise of the browser's decoding (null if it has none)
  copy: null,      // the copy being made for the core, { key, ready }: its size and scaling, and
                   // the promise of its pixels
};
let latest = 0;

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
  file.copy = null;
  file.core = with_text(name, (at, size) => Module._page_read(at, size));
  file.held = Module._page_decoding_new();
}

function decoded() {
  if (file.decoding === null) {
    file.decoding = createImageBitmap(file.blob, Object.assign({ imageOrientation: 'from-image' }, AS_STORED))
      .catch(() => null);
  }
  return file.decoding;
}

// The pixels of the decoding at `width` x `height`, brought down by `quality`; null when the
// browser cannot make them.
async function pixels_of(bitmap, width, height, quality) {
  try {
    const whole = width === bitmap.width && height === bitmap.height;
    const picture = whole ? bitmap : await createImageBitmap(bitmap,
      Object.assign({ resizeWidth: width, resizeHeight: height, resizeQuality: quality }, AS_STORED));
    const canvas = new OffscreenCanvas(width, height);
    const context = canvas.getContext('2d', { willReadFrequently: true });
    context.drawImage(picture, 0, 0);
    if (!whole) {
      picture.close();
    }
    return context.getImageData(0, 0, width, height).data;
  } catch (error) {
    return null;
  }
}

// Hands the core the copy it wants for the settings `form`, unless it holds it already. Returns
// false when a newer request came meanwhile.
async function hand_over(request, form) {
  const bitmap = await decoded();
  if (request !== latest) {
    return false;
  }
  if (bitmap === null) {
    with_text(form, (at, size) => Module._page_hold(file.held, at, size, 0, 0, 0));
    return true;
  }
  const [width, height] = [bitmap.width, bitmap.height];
  const holds = () => with_text(form, (at, size) => Module._page_holds(file.held, at, size, width, height)) === 1;
  if (holds()) {
    return true;
  }
  const wanted = Module._malloc(12);
  with_text(form, (at, size) => Module._page_wanted(at, size, width, height, wanted));
  const [copyWidth, copyHeight, nearest] = HEAP32.slice(wanted >> 2, (wanted >> 2) + 3);
  Module._free(wanted);
  const key = [copyWidth, copyHeight, nearest].join(' ');
  if (file.copy === null || file.copy.key !== key) {
    const ready = copyWidth > 0 ? pixels_of(bitmap, copyWidth, copyHeight, QUALITIES[nearest]) : Promise.resolve(null);
    file.copy = { key: key, ready: ready };
  }
  const pixels = await file.copy.ready;
  if (request !== latest) {
    return false;
  }
  if (!holds()) {
    const made = pixels === null ? 0 : 1;
    const pointer = with_text(form, (at, size) => Module._page_hold(file.held, at, size, width, height, made));
    if (pointer !== 0) {
      HEAPU8.set(pixels, pointer);
    }
  }
  return true;
}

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
  latest = message.id;
  if (message.file) {
    take(message.file, message.name);
  }
  const form = new URLSearchParams(message.settings).toString();
  if (Module._page_decodes(file.core) === 1 && !(await hand_over(message.id, form))) {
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
    make(message).catch((error) => postMessage({ type: 'failed', reason: String(error) }));
  }
};

coreRunning.then(() => postMessage({ type: 'ready' }));
