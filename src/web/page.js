// The page around the core: it takes the chosen or dropped file, lets the core convert it as
// bmp2s65 does or fit the browser's decoding of it, and shows and offers what the core made.
// Runs before the core's own script, in its scope.
'use strict';

// The core travels inside this page as a data URI; it is compiled from those bytes, never fetched.
Module.instantiateWasm = function (imports, receiveInstance) {
  WebAssembly.instantiate(getBinary(wasmBinaryFile), imports).then(function (output) {
    receiveInstance(output.instance);
  });
  return {};
};

Module.onRuntimeInitialized = function () {
  const element = (id) => document.getElementById(id);
  const choices = {
    anpassen: element('anpassen'),
    dithering: element('dithering'),
    hintergrund: element('hintergrund'),
  };
  const fittings = { zuschneiden: 0, einpassen: 1, verzerren: 2 };
  const links = { tabelle: element('tabelle'), vorschaubild: element('vorschaubild') };
  const message = element('meldung');

  const state = {
    file: 0,               // counts the files chosen, so that a slow one cannot overwrite a newer
    bytes: null,           // the file as it is
    converted: false,      // bmp2s65 gives a table for it
    refusal: '',           // what bmp2s65 says when it refuses a bitmap
    picture: null,         // the browser's decoding, or null when it has none
    fittingChosen: false,  // the user changed `anpassen`: fit even what bmp2s65 converts
  };

  function bytes_at(pointer, size) {
    return HEAPU8.subarray(pointer, pointer + (size >>> 0));
  }

  function hand_over(bytes) {
    const pointer = Module._page_buffer(bytes.length);
    if (pointer === 0) {
      return false;
    }
    HEAPU8.set(bytes, pointer);
    return true;
  }

  function report() {
    return new TextDecoder().decode(bytes_at(Module._page_report(), Module._page_report_size()));
  }

  function offer(link, bytes, type) {
    if (link.href) {
      URL.revokeObjectURL(link.href);
    }
    if (bytes === null) {
      link.removeAttribute('href');
    } else {
      link.href = URL.createObjectURL(new Blob([bytes], { type: type }));
    }
  }

  // Draws a picture of the core at 1:1 and enlarged; without one both are empty frames of the
  // display's size.
  function draw(id, pointer, width, height) {
    for (const canvas of [element(id), element(id + '-gross')]) {
      canvas.width = width || 176;
      canvas.height = height || 132;
      canvas.style.setProperty('--breite', canvas.width);
      canvas.style.setProperty('--hoehe', canvas.height);
      if (width > 0 && height > 0) {
        const pixels = new Uint8ClampedArray(bytes_at(pointer, 4 * width * height));
        canvas.getContext('2d').putImageData(new ImageData(pixels, width, height), 0, 0);
      }
    }
  }

  // Shows what the last call of the core made: the pictures, the report, the two downloads.
  function show(text, made) {
    const width = made ? Module._page_width() : 0;
    const height = made ? Module._page_height() : 0;
    try {
      draw('original', Module._page_source(), width, height);
      draw('vorschau', Module._page_display(), width, height);
    } catch (error) {
      // A canvas cannot take every size a table may have; the table stays offered.
      text += '\n(Dieses Bild ist für die Vorschau zu groß.)';
    }
    message.textContent = text.replace(/^\n+/, '');
    offer(links.tabelle, made ? bytes_at(Module._page_table(), Module._page_table_size()).slice() : null,
          'text/plain');
    offer(links.vorschaubild, made && width > 0
          ? bytes_at(Module._page_preview(), Module._page_preview_size()).slice() : null, 'image/bmp');
  }

  function background() {
    return parseInt(choices.hintergrund.value.slice(1), 16) >>> 0;
  }

  function update() {
    if (state.bytes === null) {
      return;
    }
    if (state.converted && !state.fittingChosen && choices.dithering.value === 'aus') {
      const made = hand_over(state.bytes) && Module._page_convert() === 1;
      show(report(), made);
      return;
    }
    // Why a bitmap is fitted: what bmp2s65 says when it refuses it.
    const said = state.refusal === '' ? '' : state.refusal + '\n';
    const picture = state.picture;
    if (picture === null) {
      show(said + '!! Der Browser kann dieses Bild nicht lesen !!', false);
      return;
    }
    const made = hand_over(picture.data) &&
      Module._page_fit(picture.width, picture.height, fittings[choices.anpassen.value], background(),
                       choices.dithering.value === 'aus' ? 0 : 1) === 1;
    show(made ? said + report() : said + '!! Zu wenig Speicher für dieses Bild !!', made);
  }

  async function decoded(file) {
    try {
      const bitmap = await createImageBitmap(file, { premultiplyAlpha: 'none', colorSpaceConversion: 'none' });
      const canvas = document.createElement('canvas');
      canvas.width = bitmap.width;
      canvas.height = bitmap.height;
      const context = canvas.getContext('2d', { willReadFrequently: true });
      context.drawImage(bitmap, 0, 0);
      bitmap.close();
      return context.getImageData(0, 0, canvas.width, canvas.height);
    } catch (error) {
      return null;
    }
  }

  async function take(file) {
    const number = ++state.file;
    message.textContent = file.name + ' wird gelesen …';
    const [buffer, picture] = await Promise.all([file.arrayBuffer(), decoded(file)]);
    if (number !== state.file) {
      return;
    }
    state.bytes = new Uint8Array(buffer);
    state.picture = picture;
    state.converted = hand_over(state.bytes) && Module._page_convert() === 1;
    const bitmap = state.bytes[0] === 0x42 && state.bytes[1] === 0x4d;  // "BM"
    state.refusal = state.converted || !bitmap ? '' : report();
    update();
  }

  element('quelle').addEventListener('change', (event) => {
    if (event.target.files.length > 0) {
      take(event.target.files[0]);
    }
  });
  choices.anpassen.addEventListener('change', () => {
    state.fittingChosen = true;
    update();
  });
  choices.dithering.addEventListener('change', update);
  choices.hintergrund.addEventListener('input', update);

  const area = element('ablage');
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    area.classList.add('ziehen');
  });
  document.addEventListener('dragleave', () => area.classList.remove('ziehen'));
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    area.classList.remove('ziehen');
    if (event.dataTransfer.files.length > 0) {
      take(event.dataTransfer.files[0]);
    }
  });

  message.textContent = 'Bereit: ein Bild wählen oder hierher ziehen.';
};
