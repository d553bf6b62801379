// The page around its worker: it takes chosen, dropped or pasted files into its list, one entry
// each with its settings, asks the worker for each entry's table, and shows the selected entry
// and offers its table and the list's bilder.zip. It keeps the controls, the canvases, each
// entry's file, settings and result and nothing heavy: every file is read, decoded and fitted in
// the worker, and names, labels and bilder.zip are the core's.
'use strict';

(function () {
  const element = (id) => document.getElementById(id);
  // The controls as the core defines them (src/page/settings.h): their ids are the form's fields.
  const controls = [...document.querySelectorAll('#einstellungen select, #einstellungen input:not(#label)')];
  const nameField = element('name');
  const labelField = element('label');
  const message = element('meldung');
  const list = element('liste');
  const links = { tabelle: element('tabelle'), vorschaubild: element('vorschaubild'), alle: element('alle') };
  const copy = element('kopieren');
  const BUNDLE_AT_ONCE = 4 << 20;  // bytes of tables
  const BUNDLE_LATER = 250;  // ms

  const state = {
    ready: false,
    failure: '',      // why the core does not run
    entries: [],      // the list, in its order
    selected: null,   // the entry the controls and the views show
    count: 0,         // numbers the entries
    request: 0,       // numbers the requests to the worker
    naming: 0,        // the newest request for the list's names and labels, until it is answered
    bundle: 0,        // the same for bilder.zip
    bundled: true,    // bilder.zip was asked for since the list last changed
    due: 0,           // the timer that asks for it once the choices rest
    namingDone: [],   // what to do once the newest names came
    note: '',         // what the last copy to the clipboard did
  };

  // An entry's settings are the form's fields but the name, which each entry has its own of.
  function settings() {
    const form = {};
    for (const control of controls) {
      if (control !== nameField) {
        form[control.id] = control.type === 'checkbox' ? String(control.checked) : control.value;
      }
    }
    return form;
  }

  // Waiting for an entry's newest result, the list's names or bilder.zip.
  function busy() {
    const waiting = state.entries.some((entry) => entry.asked !== entry.answered) || state.naming !== 0 ||
      state.bundle !== 0 || state.due !== 0;
    message.setAttribute('aria-busy', waiting ? 'true' : 'false');
  }

  // The list as the core reads it (page::list_of): each entry's file, what was typed, its table's size.
  function listForm() {
    const form = new URLSearchParams();
    state.entries.forEach((entry, k) => {
      form.append('datei' + k, entry.file.name);
      if (entry.typedName !== null) {
        form.append('name' + k, entry.typedName);
      }
      if (entry.typedLabel !== null) {
        form.append('label' + k, entry.typedLabel);
      }
      if (entry.shown && entry.shown.made) {
        form.append('breite' + k, entry.shown.width);
        form.append('hoehe' + k, entry.shown.height);
      }
    });
    return form.toString();
  }

  // Asks the core for the list's names and labels, then does `then`.
  function rename(then = () => {}) {
    if (state.failure || !state.ready) {
      return;
    }
    state.naming = ++state.request;
    state.namingDone.push(then);
    unsettle();
    busy();
    state.worker.postMessage({ type: 'naming', id: state.naming, form: listForm() });
  }

  function named(reply) {
    if (reply.id !== state.naming) {
      return;
    }
    state.naming = 0;
    reply.naming.forEach((naming, k) => {
      const entry = state.entries[k];
      entry.naming = naming;
      entry.item.dataset.name = naming.name;
      entry.item.dataset.label = naming.label;
      entry.item.querySelector('.tabellenname').textContent = naming.name + ', Label ' + naming.label;
    });
    showNaming();
    const done = state.namingDone;
    state.namingDone = [];
    done.forEach((then) => then());
    // The selected entry's result names its downloads: a new name wants it anew.
    const entry = state.selected;
    if (entry !== null && entry.asked !== 0 && entry.askedName !== entry.naming.name) {
      ask(entry, true);
    }
    settle();
  }

  // Asks the worker for the entry's table with its settings as they are now.
  function ask(entry, renamed = false) {
    if (state.failure || !state.ready || entry.naming === null) {
      return;
    }
    entry.asked = ++state.request;
    entry.renamed = renamed;
    entry.askedName = entry.naming.name;
    unsettle();
    busy();
    state.worker.postMessage({ type: 'make', id: entry.asked, entry: entry.id, file: entry.file, name: entry.file.name,
                               settings: Object.assign({}, entry.settings, { name: entry.naming.name }) });
  }

  // The list changed: bilder.zip is made anew once it settles, and none is offered meanwhile,
  // not even one asked for before the change whose answer is still on its way.
  function unsettle() {
    offer(links.alle, null);
    state.bundle = 0;
    state.bundled = false;
    clearTimeout(state.due);
    state.due = 0;
  }

  // Once every entry has its newest table and name, asks for bilder.zip of them all: at once for
  // tables of a few megabytes, which it makes in milliseconds, else once the choices rested for
  // a while, so that a change of the selected entry never waits behind the archive of a long list.
  function settle() {
    busy();
    if (state.bundled || state.due !== 0 || state.naming !== 0 ||
        state.entries.some((entry) => entry.asked !== entry.answered)) {
      return;
    }
    const bytes = state.entries.reduce((sum, entry) => sum + (entry.shown ? entry.shown.table.length : 0), 0);
    if (bytes > BUNDLE_AT_ONCE) {
      state.due = setTimeout(() => {
        state.due = 0;
        bundle();
      }, BUNDLE_LATER);
      busy();
      return;
    }
    bundle();
  }

  function bundle() {
    state.bundled = true;
    if (state.entries.length === 0) {
      bundled({ id: 0, zip: null, flash: '', said: '', alarm: false, beyondFlash: false });
      return;
    }
    state.bundle = ++state.request;
    busy();
    const tables = state.entries.map((entry) => (entry.shown && entry.shown.made ? entry.shown.table : null));
    state.worker.postMessage({ type: 'bundle', id: state.bundle, form: listForm(), tables: tables });
  }

  function bundled(reply) {
    if (reply.id !== state.bundle) {
      return;
    }
    state.bundle = 0;
    if (reply.memory) {
      message.dataset.kernspeicher = reply.memory;
    }
    offer(links.alle, reply.zip, 'application/zip', 'bilder.zip');
    element('flash').textContent = reply.flash;
    element('sammlung').textContent = reply.said.replace(/\n+$/, '');
    element('sammlung').classList.toggle('fehler', reply.alarm);
    element('flash').classList.toggle('fehler', reply.beyondFlash);
    busy();
  }

  function offer(link, bytes, type, name) {
    if (link.href) {
      URL.revokeObjectURL(link.href);
    }
    if (bytes === null) {
      link.removeAttribute('href');
      link.setAttribute('aria-disabled', 'true');
    } else {
      link.href = URL.createObjectURL(new Blob(Array.isArray(bytes) ? bytes : [bytes], { type: type }));
      link.download = name;
      link.removeAttribute('aria-disabled');
    }
  }

  function paint(canvas, pixels, width, height) {
    canvas.width = pixels ? width : 176;
    canvas.height = pixels ? height : 132;
    if (pixels) {
      canvas.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(pixels.buffer), width, height), 0, 0);
    }
  }

  // Draws a picture at 1:1 and enlarged; without one both are empty frames of the display's size.
  function draw(id, label, pixels, width, height) {
    for (const canvas of [element(id), element(id + '-gross')]) {
      paint(canvas, pixels, width, height);
      canvas.style.setProperty('--breite', canvas.width);
      const size = pixels ? width + ' x ' + height + ' Pixel' : 'kein Bild';
      canvas.setAttribute('aria-label', label + (canvas.id === id ? '' : ' dreifach') + ': ' + size);
    }
  }

  // The name's and the label's faults of the selected entry, beside their fields.
  function showNaming() {
    const entry = state.selected;
    const naming = entry ? entry.naming : null;
    if (naming && nameField.value !== naming.name) {
      nameField.value = naming.name;
    }
    if (naming && labelField.value !== naming.label) {
      labelField.value = naming.label;
    }
    element('labelfehler').textContent = naming ? naming.labelFault : '';
  }

  // Shows the selected entry's newest result, or that there is none yet.
  function show() {
    const entry = state.selected;
    const made = entry ? entry.shown : null;
    element('eintraege').hidden = state.entries.length === 0;
    element('datei').textContent = entry === null ? 'Noch keine Datei gewählt.'
      : 'Gewählt: ' + entry.file.name + (state.entries.length > 1
        ? ' (' + (state.entries.indexOf(entry) + 1) + ' von ' + state.entries.length + ')' : '');
    if (made === null) {
      message.textContent = entry === null
        ? 'Bereit: ein Bild oder eine Tabelle wählen, hierher ziehen oder einfügen.' : entry.file.name + ' wird gelesen …';
      message.classList.remove('fehler');
      element('namensfehler').textContent = '';
      draw('original', 'Quelle', null);
      draw('vorschau', 'Display', null);
      offer(links.tabelle, null);
      offer(links.vorschaubild, null);
      links.tabelle.textContent = 'Tabelle herunterladen';
      copy.disabled = true;
      return;
    }
    message.textContent = [made.status.replace(/\n+$/, ''), state.note].filter((line) => line !== '').join('\n');
    message.classList.toggle('fehler', made.alarm);
    element('namensfehler').textContent = made.nameFault;
    draw('original', 'Quelle', made.source, made.width, made.height);
    draw('vorschau', 'Display', made.display, made.width, made.height);
    offer(links.tabelle, made.offer.table ? made.table : null, 'text/plain', made.offer.tableName);
    links.tabelle.textContent = (made.offer.tableName || 'Tabelle') + ' herunterladen';
    offer(links.vorschaubild, made.offer.preview ? made.preview : null, 'image/bmp', made.offer.previewName);
    copy.disabled = !made.offer.copy;
  }

  // What the list shows of an entry: its small display picture and its state.
  function showEntry(entry) {
    const made = entry.shown;
    const stateText = entry.item.querySelector('.zustand');
    const small = entry.item.querySelector('canvas');
    if (made === null) {
      stateText.textContent = 'wird gelesen …';
      return;
    }
    paint(small, made.display, made.width, made.height);
    small.setAttribute('aria-label', 'Display: ' + (made.display ? made.width + ' x ' + made.height + ' Pixel' : 'kein Bild'));
    const alarm = made.status.split('\n').find((line) => line.startsWith('!!'));
    stateText.textContent = made.made ? 'Tabelle ' + made.width + ' x ' + made.height + ' Pixel' : alarm || 'keine Tabelle';
    entry.item.classList.toggle('fehler', !made.made);
  }

  function select(entry) {
    state.selected = entry;
    state.note = '';
    for (const other of state.entries) {
      other.item.setAttribute('aria-current', other === entry ? 'true' : 'false');
    }
    if (entry === null) {
      show();
      return;
    }
    if (!state.failure) {
      state.worker.postMessage({ type: 'select', entry: entry.id });
    }
    for (const control of controls) {
      if (control !== nameField) {
        const value = entry.settings[control.id];
        if (control.type === 'checkbox') {
          control.checked = value === 'true';
        } else {
          control.value = value;
        }
      }
    }
    showNaming();
    show();
    if (entry.naming !== null && entry.askedName !== entry.naming.name) {
      ask(entry, true);
    }
  }

  function received(event) {
    const reply = event.data;
    if (reply.type === 'ready') {
      state.ready = true;
      if (state.selected === null) {
        show();
      }
      rename(() => state.entries.forEach((entry) => ask(entry)));
    } else if (reply.type === 'failed') {
      state.failure = reply.reason;
      state.naming = 0;
      state.bundle = 0;
      state.entries.forEach((entry) => { entry.answered = entry.asked; });
      busy();
      message.textContent = '!! Der Rechenkern läuft nicht: ' + reply.reason + ' !!';
      message.classList.add('fehler');
    } else if (reply.type === 'draw') {
      drawSvg(reply);
    } else if (reply.type === 'naming') {
      named(reply);
    } else if (reply.type === 'bundle') {
      bundled(reply);
    } else if (reply.type === 'done') {
      const entry = state.entries.find((candidate) => candidate.id === reply.entry);
      message.dataset.kernspeicher = reply.memory;  // it only grows
      if (entry && reply.id === entry.asked) {
        entry.answered = reply.id;
        entry.shown = reply;
        showEntry(entry);
        if (entry === state.selected) {
          if (!entry.renamed) {
            state.note = '';
          }
          show();
        }
      }
      settle();
    }
  }

  // Draws an entry's SVG at the size the worker asks for, which a worker cannot: its pixels, or
  // null where the browser cannot draw it.
  function drawSvg(request) {
    const answer = (pixels) => state.worker.postMessage({ type: 'drawn', id: request.id, pixels: pixels },
                                                        pixels ? [pixels] : []);
    const entry = state.entries.find((candidate) => candidate.id === request.entry);
    if (!entry) {
      answer(null);
      return;
    }
    const address = URL.createObjectURL(entry.file);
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

  // The list's element of an entry: its small picture, its names, its state, and the buttons that
  // move and remove it. A click on it, or on its name's button by the keyboard, selects it.
  function itemOf(entry) {
    const item = document.createElement('li');
    item.className = 'eintrag';
    const small = document.createElement('canvas');
    small.width = 176;
    small.height = 132;
    small.setAttribute('role', 'img');
    small.setAttribute('aria-label', 'Display: noch kein Bild');
    const choose = document.createElement('button');
    choose.type = 'button';
    choose.className = 'waehlen';
    choose.textContent = entry.file.name;
    const facts = document.createElement('span');
    facts.className = 'angaben';
    for (const [kind, text] of [['tabellenname', ''], ['groesse', bytesText(entry.file.size)], ['zustand', '']]) {
      const part = document.createElement('span');
      part.className = kind;
      part.textContent = text;
      facts.append(part);
    }
    item.append(small, choose, facts);
    for (const [kind, sign, label, act] of [['hoch', '↑', 'nach oben', () => move(entry, -1)],
                                            ['runter', '↓', 'nach unten', () => move(entry, 1)],
                                            ['weg', '✕', 'entfernen', () => remove(entry)]]) {
      const button = document.createElement('button');
      button.type = 'button';
      button.className = kind;
      button.textContent = sign;
      button.setAttribute('aria-label', entry.file.name + ' ' + label);
      button.title = label;
      button.addEventListener('click', (event) => {
        event.stopPropagation();
        act();
      });
      item.append(button);
    }
    item.addEventListener('click', () => select(entry));
    choose.addEventListener('keydown', (event) => {
      const step = { ArrowUp: -1, ArrowDown: 1 }[event.key];
      const next = step ? state.entries[state.entries.indexOf(entry) + step] : undefined;
      if (next) {
        event.preventDefault();
        select(next);
        next.item.querySelector('.waehlen').focus();
      }
    });
    return item;
  }

  function bytesText(bytes) {
    const units = [[1 << 20, ' MB'], [1 << 10, ' KB']];
    const [unit, name] = units.find(([size]) => bytes >= size) || [1, ' Bytes'];
    return (unit === 1 ? String(bytes) : (bytes / unit).toFixed(1).replace('.', ',')) + name;
  }

  // Puts the files into the list, in place of what it held or after it; the first new entry is
  // selected. Each takes the settings in force, the selected entry's.
  function take(files, replace) {
    files = [...files];
    if (files.length === 0 || state.failure) {
      return;
    }
    // A name typed for the one picture stays when another takes its place, as the field stays.
    const typed = state.selected ? state.selected.typedName
      : (nameField.value !== nameField.defaultValue ? nameField.value : null);
    if (replace) {
      for (const entry of state.entries) {
        forget(entry);
      }
      state.entries = [];
    }
    const added = files.map((file) => ({
      id: ++state.count, file: file, settings: settings(), typedName: null, typedLabel: null, naming: null,
      asked: 0, answered: 0, askedName: null, renamed: false, shown: null, item: null,
    }));
    if (replace && added.length === 1) {
      added[0].typedName = typed;
    }
    for (const entry of added) {
      entry.item = itemOf(entry);
      state.entries.push(entry);
      list.append(entry.item);
      showEntry(entry);
    }
    // The name in the field is the selected entry's, and a new entry has its own.
    select(added[0]);
    rename(() => added.forEach((entry) => ask(entry)));
  }

  function forget(entry) {
    entry.item.remove();
    if (!state.failure) {
      state.worker.postMessage({ type: 'forget', entry: entry.id });
    }
  }

  function remove(entry) {
    const at = state.entries.indexOf(entry);
    forget(entry);
    state.entries.splice(at, 1);
    if (entry === state.selected) {
      select(state.entries[at] || state.entries[at - 1] || null);
    } else {
      show();
    }
    rename();
    settle();
  }

  function move(entry, step) {
    const at = state.entries.indexOf(entry);
    const to = at + step;
    if (to < 0 || to >= state.entries.length) {
      return;
    }
    state.entries.splice(at, 1);
    state.entries.splice(to, 0, entry);
    list.insertBefore(entry.item, to + 1 < state.entries.length ? state.entries[to + 1].item : null);
    show();
    rename();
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

  for (const [field, replace] of [[element('quelle'), true], [element('dazu-quelle'), false]]) {
    field.addEventListener('change', () => {
      take(field.files, replace);
      field.value = '';  // so that choosing the same file again reads it again
    });
  }
  element('dazu').addEventListener('click', () => element('dazu-quelle').click());

  for (const control of controls) {
    const typed = control.tagName === 'INPUT' && control.type !== 'checkbox';
    control.addEventListener(typed ? 'input' : 'change', () => {
      const entry = state.selected;
      if (entry === null) {
        return;  // the settings in force for the next entry
      }
      if (control === nameField) {
        entry.typedName = nameField.value;
        rename(() => ask(entry, true));
      } else {
        entry.settings[control.id] = control.type === 'checkbox' ? String(control.checked) : control.value;
        ask(entry);
      }
    });
  }
  labelField.addEventListener('input', () => {
    if (state.selected !== null) {
      state.selected.typedLabel = labelField.value;
      rename();
    }
  });

  copy.addEventListener('click', () => {
    const text = new TextDecoder('windows-1252').decode(state.selected.shown.table);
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
    take(event.dataTransfer.files, true);
  });
  // Pictures or files pasted anywhere; a text pasted into a field stays the field's.
  document.addEventListener('paste', (event) => {
    const pasted = event.clipboardData;
    const typing = event.target instanceof HTMLInputElement && event.target.type !== 'file';
    if (typing && pasted.types.includes('text/plain')) {
      return;
    }
    if (pasted.files.length > 0) {
      event.preventDefault();
      take(pasted.files, true);
    }
  });
})();
