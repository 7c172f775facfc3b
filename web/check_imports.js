// SPDX-License-Identifier: MIT
// Fails, naming them, if the program's WebAssembly module imports anything
// that window.js does not give it: a call that the page's window system
// lacks stops the build, not the page.
//
//   node check_imports.js MODULE.wasm window.js
'use strict';
const fs = require('fs');
const vm = require('vm');
const [wasm, layer] = process.argv.slice(2);
const openWindow = vm.runInNewContext(fs.readFileSync(layer, 'utf8') + ';openWindow', {});
const given = openWindow(null, null).imports;
const missing = WebAssembly.Module.imports(new WebAssembly.Module(fs.readFileSync(wasm)))
  .filter((wanted) => typeof (given[wanted.module] || {})[wanted.name] != 'function')
  .map((wanted) => wanted.module + '.' + wanted.name);
if (missing.length) {
  console.error(`${layer} lacks what ${wasm} calls: ${missing.join(', ')}`);
  process.exit(1);
}
