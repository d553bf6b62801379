// The page's worker, where the heavy work runs: it starts the core from the bytes the page hands
// over, lets the core read each file (the core pulls the bytes it reads), decodes any other
// picture in the browser, brings it down to the size the core wants and returns what the core
// made. A newer request supersedes one that still waits for the browser. Runs before the core's
// own script, in its scope.
'use strict';

// The core's numbers for what a file is and for the page's choices (src/web/page.cpp).
const KINDS = { picture: 0, bitmap: 1, table: 2 };
const CHOICES = ['auto', 'original', 'zuschneiden', 'einpassen', 'verzerren'];
const DITHERINGS = ['aus', 'fehlerverteilung', 'geordnet'];
// How the browser brings a picture down for each scaling: by area, or to the nearest pixel.
const QUALITIES = { flaechig: 'high', pixel: 'pixelated' };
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

const file = {
  blob: null,
  name: '',
  kind: KINDS.picture,
  decoding: null,  // once asked for, the promise of the browser's decoding (null if it has none)
  copy: null,      // the picture for the core, { key, ready, held }: its size and scaling, the
                   // promise of its pixels, and whether the core holds them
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

function write_text(text) {
  const bytes = new TextEncoder().encode(text);
  HEAPU8.set(bytes, Module._page_text(bytes.length));
}

function bytes_at(pointer, size) {
  return HEAPU8.slice(pointer, pointer + (size >>> 0));
}

function take(blob, name) {
  if (file.decoding !== null) {
    file.decoding.then((bitmap) => bitmap && bitmap.close());
  }
  file.blob = blob;
  file.name = name;
  file.decoding = null;
  file.copy = null;
  write_text(name);
  file.kind = Module._page_read();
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

// Hands the core the picture it wants for these settings, unless it holds it already. Returns
// false when a newer request came meanwhile.
async function hand_over(request, settings) {
  const bitmap = await decoded();
  if (request !== latest) {
    return false;
  }
  if (bitmap === null) {
    Module._page_hold(0, 0, 0, 0);
    return true;
  }
  const wanted = Module._page_wanted_size(settings.choice, settings.width, settings.height, settings.turn,
                                          bitmap.width, bitmap.height) >> 2;
  const [width, height] = [HEAP32[wanted], HEAP32[wanted + 1]];
  const key = [width, height, settings.quality].join(' ');
  if (file.copy === null || file.copy.key !== key) {
    const ready = width > 0 ? pixels_of(bitmap, width, height, settings.quality) : Promise.resolve(null);
    file.copy = { key: key, ready: ready, held: false };
  }
  const copy = file.copy;
  const pixels = await copy.ready;
  if (request !== latest) {
    return false;
  }
  if (!copy.held) {
    const pointer = pixels === null ? 0 : Module._page_buffer(pixels.length);
    if (pointer !== 0) {
      HEAPU8.set(pixels, pointer);
      Module._page_hold(width, height, bitmap.width, bitmap.height);
    } else {
      Module._page_hold(0, 0, bitmap.width, bitmap.height);
    }
    copy.held = true;
  }
  return true;
}

function post_result(request, offered) {
  const width = Module._page_width();
  const height = Module._page_height();
  const pixels = 4 * width * height;
  const made = {
    type: 'done',
    id: request,
    offered: offered,
    table: file.kind === KINDS.table,
    previewName: file.kind === KINDS.table ? preview_name(file.name) : '',
    report: new TextDecoder().decode(bytes_at(Module._page_report(), Module._page_report_size())),
    bytes: bytes_at(Module._page_table(), Module._page_table_size()),
    preview: bytes_at(Module._page_preview(), Module._page_preview_size()),
    width: width,
    height: height,
    source: Module._page_source_size() > 0 ? bytes_at(Module._page_source(), pixels) : null,
    display: pixels > 0 ? bytes_at(Module._page_display(), pixels) : null,
    memory: HEAPU8.length,
  };
  const moved = [made.bytes.buffer, made.preview.buffer];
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
  const chosen = message.settings;
  const settings = {
    choice: CHOICES.indexOf(chosen.anpassen),
    width: chosen.breite,
    height: chosen.hoehe,
    turn: chosen.drehen / 90,
    quality: QUALITIES[chosen.skalierung],
  };
  if (file.kind === KINDS.picture && !(await hand_over(message.id, settings))) {
    postMessage({ type: 'superseded', id: message.id });
    return;
  }
  const offered = Module._page_make(settings.choice, settings.width, settings.height,
    chosen.skalierung === 'pixel' ? 1 : 0, settings.turn, chosen.spiegeln ? 1 : 0,
    DITHERINGS.indexOf(chosen.dithering), parseInt(chosen.hintergrund.slice(1), 16) >>> 0) === 1;
  post_result(message.id, offered);
}

// The name s65vorschau gives the picture of a table of this name.
function preview_name(name) {
  write_text(name);
  const pointer = Module._page_preview_name();
  return new TextDecoder().decode(bytes_at(pointer, Module._page_answer_size()));
}

async function name(message) {
  await coreRunning;
  postMessage({ type: 'name', name: message.name, preview: preview_name(message.name) });
}

self.onmessage = function (event) {
  const message = event.data;
  if (message.type === 'start') {
    startCore(Uint8Array.from(atob(message.core), (c) => c.charCodeAt(0)));
  } else if (message.type === 'make') {
    make(message).catch((error) => postMessage({ type: 'failed', reason: String(error) }));
  } else if (message.type === 'name') {
    name(message);
  }
};

coreRunning.then(() => postMessage({ type: 'ready' }));
