// The page around its worker: it takes a chosen, dropped or pasted file and the choices, asks the
// worker for the table, and shows and offers what came back. It keeps the controls, the canvases
// and the downloads and nothing heavy: every file is read, decoded and fitted in the worker.
'use strict';

(function () {
  const element = (id) => document.getElementById(id);
  // The controls as the core defines them (src/page/settings.h): their ids are the form's fields.
  const controls = [...document.querySelectorAll('#einstellungen select, #einstellungen input')];
  const message = element('meldung');
  const links = { tabelle: element('tabelle'), vorschaubild: element('vorschaubild') };
  const copy = element('kopieren');

  const state = {
    ready: false,
    failure: '',      // why the core does not run
    file: null,       // the file last taken
    unsent: false,    // the worker has not had it yet
    request: 0,       // counts the requests, so that only the newest one is shown
    pending: new Set(),
    renamed: new Set(),  // the requests for another name of the table (the one text field), which keep the note
    shown: null,      // what the worker made for the newest request
    note: '',         // what the last copy to the clipboard did
  };

  // The form as it stands, each control's value as the core reads it.
  function settings() {
    const form = {};
    for (const control of controls) {
      form[control.id] = control.type === 'checkbox' ? String(control.checked) : control.value;
    }
    return form;
  }

  function busy() {
    message.setAttribute('aria-busy', state.pending.size > 0 ? 'true' : 'false');
  }

  // Asks the worker for the table of the file last taken, with the choices as they are now.
  function ask(file, renamed = false) {
    if (state.failure) {
      return;
    }
    if (file) {
      state.file = file;
      state.unsent = true;
      element('datei').textContent = 'Gewählt: ' + file.name;
      message.textContent = file.name + ' wird gelesen …';
      message.classList.remove('fehler');
    }
    if (!state.ready || state.file === null) {
      return;
    }
    const id = ++state.request;
    state.pending.add(id);
    if (renamed) {
      state.renamed.add(id);
    }
    busy();
    state.worker.postMessage({ type: 'make', id: id, file: state.unsent ? state.file : null, name: state.file.name,
                               settings: settings() });
    state.unsent = false;
  }

  function offer(link, bytes, type, name) {
    if (link.href) {
      URL.revokeObjectURL(link.href);
    }
    if (bytes === null) {
      link.removeAttribute('href');
      link.setAttribute('aria-disabled', 'true');
    } else {
      link.href = URL.createObjectURL(new Blob([bytes], { type: type }));
      link.download = name;
      link.removeAttribute('aria-disabled');
    }
  }

  // Draws a picture at 1:1 and enlarged; without one both are empty frames of the display's size.
  function draw(id, label, pixels, width, height) {
    for (const canvas of [element(id), element(id + '-gross')]) {
      canvas.width = pixels ? width : 176;
      canvas.height = pixels ? height : 132;
      canvas.style.setProperty('--breite', canvas.width);
      const size = pixels ? width + ' x ' + height + ' Pixel' : 'kein Bild';
      canvas.setAttribute('aria-label', label + (canvas.id === id ? '' : ' dreifach') + ': ' + size);
      if (pixels) {
        canvas.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(pixels.buffer), width, height), 0, 0);
      }
    }
  }

  // Shows the newest result.
  function show() {
    const made = state.shown;
    message.textContent = [made.status.replace(/\n+$/, ''), state.note].filter((line) => line !== '').join('\n');
    message.classList.toggle('fehler', made.alarm);
    element('namensfehler').textContent = made.nameFault;
    offer(links.tabelle, made.offer.table ? made.table : null, 'text/plain', made.offer.tableName);
    links.tabelle.textContent = (made.offer.tableName || 'Tabelle') + ' herunterladen';
    offer(links.vorschaubild, made.offer.preview ? made.preview : null, 'image/bmp', made.offer.previewName);
    copy.disabled = !made.offer.copy;
  }

  function received(event) {
    const reply = event.data;
    if (reply.type === 'ready') {
      state.ready = true;
      if (state.file === null) {
        message.textContent = 'Bereit: ein Bild oder eine Tabelle wählen, hierher ziehen oder einfügen.';
      }
      ask(null);
    } else if (reply.type === 'failed') {
      state.failure = reply.reason;
      state.pending.clear();
      busy();
      message.textContent = '!! Der Rechenkern läuft nicht: ' + reply.reason + ' !!';
      message.classList.add('fehler');
    } else if (reply.type === 'draw') {
      drawSvg(reply);
    } else {
      state.pending.delete(reply.id);
      if (reply.type === 'done' && reply.id === state.request) {
        state.pending.clear();  // what older requests bring is never shown
        state.shown = reply;
        if (!state.renamed.has(reply.id)) {
          state.note = '';
        }
        draw('original', 'Quelle', reply.source, reply.width, reply.height);
        draw('vorschau', 'Display', reply.display, reply.width, reply.height);
        message.dataset.kernspeicher = reply.memory;
        show();
      }
      state.renamed.delete(reply.id);
      busy();
    }
  }

  // Draws the SVG last taken at the size the worker asks for, which a worker cannot: its pixels, or
  // null where the browser cannot draw it.
  function drawSvg(request) {
    const answer = (pixels) => state.worker.postMessage({ type: 'drawn', id: request.id, pixels: pixels },
                                                        pixels ? [pixels] : []);
    const address = URL.createObjectURL(state.file);
    const image = new Image();
    image.src = address;
    image.decode().then(() => {
      const canvas = document.createElement('canvas');
      canvas.width = request.width;
      canvas.height = request.height;
      const context = canvas.getContext('2d', { willReadFrequently: true });
      context.drawImage(image, 0, 0, request.width, request.height);
      answer(context.getImageData(0, 0, request.width, request.height).data.buffer);
    }).catch(() => answer(null)).finally(() => URL.revokeObjectURL(address));
  }

  function take(file) {
    if (file) {
      ask(file);
    }
  }

  // The worker runs the script the page holds, the core compiled from the bytes beside it.
  try {
    state.worker = new Worker(URL.createObjectURL(new Blob([element('kern').textContent], { type: 'text/javascript' })));
    state.worker.onmessage = received;
    state.worker.onerror = (event) => received({ data: { type: 'failed', reason: event.message || 'kein Worker' } });
    state.worker.postMessage({ type: 'start', core: element('kern-bytes').textContent.trim() });
  } catch (error) {
    received({ data: { type: 'failed', reason: String(error) } });
  }

  const source = element('quelle');
  source.addEventListener('change', () => {
    take(source.files[0]);
    source.value = '';  // so that choosing the same file again reads it again
  });
  for (const control of controls) {
    const typed = control.tagName === 'INPUT' && control.type !== 'checkbox';
    control.addEventListener(typed ? 'input' : 'change', () => ask(null, control.type === 'text'));
  }

  copy.addEventListener('click', () => {
    const text = new TextDecoder('windows-1252').decode(state.shown.table);
    Promise.resolve().then(() => navigator.clipboard.writeText(text)).then(
      () => { state.note = 'Die Tabelle steht als Text in der Zwischenablage.'; show(); },
      (error) => { state.note = 'Kopieren ging nicht: ' + error.message; show(); });
  });

  const area = element('ablage');
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    area.classList.add('ziehen');
  });
  document.addEventListener('dragleave', () => area.classList.remove('ziehen'));
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    area.classList.remove('ziehen');
    take(event.dataTransfer.files[0]);
  });
  // A picture or a file pasted anywhere; a text pasted into a field stays the field's.
  document.addEventListener('paste', (event) => {
    const pasted = event.clipboardData;
    const typing = event.target instanceof HTMLInputElement && event.target.type !== 'file';
    if (typing && pasted.types.includes('text/plain')) {
      return;
    }
    const file = pasted.files[0];
    if (file) {
      event.preventDefault();
      take(file);
    }
  });
})();
