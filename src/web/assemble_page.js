// Writes the page bmp2s65.html: the page PAGE with the worker's script WORKER, the core's bytes
// CORE in base64 and the page's script SCRIPT in place of its @BMP2S65_WORKER@, @BMP2S65_CORE@
// and @BMP2S65_SCRIPT@ lines, and each control's element from CONTROLS (a JSON object from each
// mark to its element) in place of its mark. Each mark stands once; no script may end or comment
// out its element early, and the page must stay under 1 MB.
//   node assemble_page.js PAGE WORKER CORE SCRIPT CONTROLS OUTPUT
'use strict';
const fs = require('fs');

const [page, worker, core, script, controls, output] = process.argv.slice(2);
const parts = {
  '@BMP2S65_WORKER@': fs.readFileSync(worker, 'utf8'),
  '@BMP2S65_CORE@': fs.readFileSync(core).toString('base64'),
  '@BMP2S65_SCRIPT@': fs.readFileSync(script, 'utf8'),
  ...JSON.parse(fs.readFileSync(controls, 'utf8')),
};
let text = fs.readFileSync(page, 'utf8');
for (const mark of text.match(/@BMP2S65_[A-Z]+(:[a-z]+)?@/g) || []) {
  if (!(mark in parts)) {
    throw new Error(page + ' holds ' + mark + ', which nothing fills');
  }
}
for (const [mark, part] of Object.entries(parts)) {
  const early = part.search(/<\/script|<!--|<script/i);
  if (early !== -1) {
    throw new Error(mark + ' holds ' + part.substr(early, 9) + ' at ' + early + ': it cannot stand inside the page');
  }
  if (text.split(mark).length !== 2) {
    throw new Error(page + ' must hold ' + mark + ' once');
  }
  text = text.replace(mark, () => part);
}
const size = Buffer.byteLength(text);
if (size >= 1000000) {
  throw new Error('bmp2s65.html would be ' + size + ' bytes, not under 1 MB');
}
fs.writeFileSync(output, text);
