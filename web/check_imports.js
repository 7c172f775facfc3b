// SPDX-License-Identifier: MIT
// Fails, naming them, if the program's WebAssembly module imports anything
// that window.js does not give it as a function of its own (not one that
// every object inherits, such as toString), or gives with another number of
// parameters than the module passes: a call that the page's window system
// lacks, or takes wrongly, stops the build, not the page.
//
//   node check_imports.js WASM_OBJDUMP MODULE.wasm window.js
'use strict';
const fs = require('fs');
const vm = require('vm');
const {execFileSync} = require('child_process');
const [objdump, wasm, layer] = process.argv.slice(2);
const openWindow = vm.runInNewContext(fs.readFileSync(layer, 'utf8') + ';openWindow', {});
const given = openWindow(null, null).imports;

// The module's imported functions, each with the number of parameters its
// type gives, as wabt's wasm-objdump lists the module's types and imports (WebAssembly's JavaScript interface names the imports, but not
// their types):
//    - type[5] (f32, f32, f32) -> nil
//    - func[1] sig=5 <env.glColor3f> <- env.glColor3f
function importedFunctions() {
  const listed = execFileSync(objdump, ['--details', wasm], {encoding: 'utf8'});
  const parameters = [], found = [];
  for (const line of listed.split('\n')) {
    const type = /^ - type\[(\d+)\] \(([^)]*)\) ->/.exec(line);
    if (type)
      parameters[Number(type[1])] = type[2] ? type[2].split(',').length : 0;
    const func = /^ - func\[\d+\] sig=(\d+) .*<- ([^.]+)\.(.+)$/.exec(line);
    if (func)
      found.push({module: func[2], name: func[3], parameters: parameters[Number(func[1])]});
  }
  if (!found.length)
    throw new Error(`${objdump} lists no imported function in ${wasm}:\n${listed}`);
  return found;
}

const faults = [];
for (const wanted of importedFunctions()) {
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
