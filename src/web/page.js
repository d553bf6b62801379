// The page around its worker: it takes a chosen, dropped or pasted file and the choices, asks the
// worker for the table, and shows and offers what came back. It keeps the controls, the canvases
// and the downloads and nothing heavy: every file is read, decoded and fitted in the worker.
'use strict';

(function () {
  const element = (id) => document.getElementById(id);
  const choices = ['anpassen', 'breite', 'hoehe', 'skalierung', 'drehen', 'spiegeln', 'dithering', 'hintergrund'];
  const message = element('meldung');
  const links = { tabelle: element('tabelle'), vorschaubild: element('vorschaubild') };
  const copy = element('kopieren');
  const nameField = element('name');

  const state = {
    ready: false,
    failure: '',      // why the core does not run
    file: null,       // the file last taken
    unsent: false,    // the worker has not had it yet
    request: 0,       // counts the requests, so that only the newest one is shown
    pending: new Set(),
    shown: null,      // what the worker made for the newest request
    previewName: '',  // the picture's download name as s65vorschau gives it for `name`
    note: '',         // what the last copy to the clipboard did
  };

  // A name a download may take on every system, Windows' rules included: '' or why not.
  const RESERVED = /^(con|prn|aux|nul|com[0-9¹²³]|lpt[0-9¹²³])$/i;
  function name_fault(name) {
    const length = [...name].length;
    if (length === 0) {
      return 'Der Name der Tabelle ist leer.';
    }
    if (length > 39) {
      return 'Der Name der Tabelle hat ' + length + ' Zeichen, höchstens 39.';
    }
    if (/[\u0000-\u001f\u007f-\u009f]/.test(name)) {
      return 'Der Name der Tabelle enthält ein Steuerzeichen.';
    }
    const forbidden = name.match(/[<>:"/\\|?*]/);
    if (forbidden) {
      return 'Das Zeichen ' + forbidden[0] + ' ist in Windows-Dateinamen verboten.';
    }
    if (/[. ]$/.test(name)) {
      return 'Ein Dateiname darf unter Windows nicht auf Punkt oder Leerzeichen enden.';
    }
    const device = name.split('.')[0].replace(/ +$/, '');
    if (RESERVED.test(device)) {
      return device + ' ist unter Windows ein Gerätename, kein Dateiname.';
    }
    return '';
  }

  function whole(value) {
    const number = Number(value);
    return Number.isInteger(number) && number >= 1 ? Math.min(number, 1 << 30) : 0;
  }

  function settings() {
    return {
      anpassen: element('anpassen').value,
      breite: whole(element('breite').value),
      hoehe: whole(element('hoehe').value),
      skalierung: element('skalierung').value,
      drehen: Number(element('drehen').value),
      spiegeln: element('spiegeln').checked,
      dithering: element('dithering').value,
      hintergrund: element('hintergrund').value,
    };
  }

  function busy() {
    message.setAttribute('aria-busy', state.pending.size > 0 ? 'true' : 'false');
  }

  // Asks the worker for the table of the file last taken, with the choices as they are now.
  function ask(file) {
    if (state.failure) {
      return;
    }
    if (file) {
      state.file = file;
      state.unsent = true;
      message.textContent = file.name + ' wird gelesen …';
      message.classList.remove('fehler');
    }
    if (!state.ready || state.file === null) {
      return;
    }
    const id = ++state.request;
    state.pending.add(id);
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

  // Shows the newest result with the name as it stands.
  function show() {
    const made = state.shown;
    if (made === null) {
      return;
    }
    const name = nameField.value;
    const fault = made.table ? '' : name_fault(name);
    const lines = [fault ? fault + ' Nichts zum Herunterladen, bis der Name passt.' : '',
                   made.report.replace(/\n+$/, ''), state.note];
    message.textContent = lines.filter((line) => line !== '').join('\n');
    message.classList.toggle('fehler', !made.offered || fault !== '');
    const tableName = made.table ? '' : name;
    const previewName = made.table ? made.previewName : state.previewName;
    offer(links.tabelle, made.offered && !made.table && !fault ? made.bytes : null, 'text/plain', tableName);
    links.tabelle.textContent = (made.table || fault ? 'Tabelle' : name) + ' herunterladen';
    offer(links.vorschaubild, made.preview.length > 0 && !fault ? made.preview : null, 'image/bmp', previewName);
    copy.disabled = !made.offered || made.table;
  }

  function received(event) {
    const reply = event.data;
    if (reply.type === 'ready') {
      state.ready = true;
      if (state.file === null) {
        message.textContent = 'Bereit: ein Bild oder eine Tabelle wählen, hierher ziehen oder einfügen.';
      }
      name_changed();
      ask(null);
    } else if (reply.type === 'failed') {
      state.failure = reply.reason;
      state.pending.clear();
      busy();
      message.textContent = '!! Der Rechenkern läuft nicht: ' + reply.reason + ' !!';
      message.classList.add('fehler');
    } else if (reply.type === 'name') {
      if (reply.name === nameField.value) {
        state.previewName = reply.preview;
        show();
      }
    } else {
      state.pending.delete(reply.id);
      if (reply.type === 'done' && reply.id === state.request) {
        state.shown = reply;
        state.note = '';
        draw('original', 'Quelle', reply.source, reply.width, reply.height);
        draw('vorschau', 'Display', reply.display, reply.width, reply.height);
        message.dataset.kernspeicher = reply.memory;
        show();
      }
      busy();
    }
  }

  function name_changed() {
    if (state.ready) {
      state.worker.postMessage({ type: 'name', name: nameField.value });
    }
    show();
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
  for (const id of choices) {
    element(id).addEventListener(['hintergrund', 'breite', 'hoehe'].includes(id) ? 'input' : 'change', () => ask(null));
  }
  nameField.addEventListener('input', name_changed);

  copy.addEventListener('click', () => {
    const text = new TextDecoder('windows-1252').decode(state.shown.bytes);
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
