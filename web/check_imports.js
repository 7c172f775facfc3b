// SPDX-License-Identifier: MIT
// Fails, naming them, if the program's WebAssembly module imports anything
// that window.js does not give it as a function of its own (not one that
// every object inherits, such as toString), or gives with another number of
// parameters than the module passes: a call that the page's window system
// lacks, or takes wrongly, stops the build, not the page.
//
//   node check_imports.js MODULE.wasm window.js
'use strict';
const fs = require('fs');
const vm = require('vm');
const [wasm, layer] = process.argv.slice(2);
const openWindow = vm.runInNewContext(fs.readFileSync(layer, 'utf8') + ';openWindow', {});
const given = openWindow(null, null).imports;

// The module's imported functions, each with the number of parameters its
// type gives, read from the module's type and import sections (WebAssembly's
// JavaScript interface names the imports, but not their types).
function importedFunctions(bytes) {
  let at = 8; // past the magic number and the version
  function unsigned() {
    let value = 0, shift = 0, byte;
    do {
      byte = bytes[at++];
      value += (byte & 0x7f) * 2 ** shift;
      shift += 7;
    } while (byte & 0x80);
    return value;
  }
  function name() {
    const length = unsigned();
    at += length;
    return bytes.subarray(at - length, at).toString('utf8');
  }
  function limits() {
    const flags = bytes[at++];
    unsigned();
    if (flags & 1)
      unsigned();
  }
  const parameters = [], found = [];
  while (at < bytes.length) {
    const id = bytes[at++], size = unsigned(), end = at + size;
    if (id == 1) { // types: 0x60, the parameters' types, the results' types
      for (let count = unsigned(); count > 0; count--) {
        at++;
        const params = unsigned();
        at += params;
        const results = unsigned();
        at += results;
        parameters.push(params);
      }
    } else if (id == 2) { // imports: module, name, kind and what it imports
      for (let count = unsigned(); count > 0; count--) {
        const module = name(), field = name(), kind = bytes[at++];
        if (kind == 0)
          found.push({module, name: field, parameters: parameters[unsigned()]});
        else if (kind == 1) {
          at++;
          limits();
        } else if (kind == 2)
          limits();
        else
          at += 2;
      }
    }
    at = end;
  }
  return found;
}

const faults = [];
for (const wanted of importedFunctions(fs.readFileSync(wasm))) {
  const call = wanted.module + '.' + wanted.name;
  const module = Object.hasOwn(given, wanted.module) ? given[wanted.module] : {};
  const giving = Object.hasOwn(module, wanted.name) ? module[wanted.name] : undefined;
  if (typeof giving != 'function')
    faults.push(`${call} is not there`);
  else if (giving.length != wanted.parameters)
    faults.push(`${call} takes ${giving.length} parameter${giving.length == 1 ? '' : 's'}, ` +
                `and the module passes ${wanted.parameters}`);
}
if (faults.length) {
  console.error(`${layer} does not give what ${wasm} calls: ${faults.join('; ')}`);
  process.exit(1);
}
