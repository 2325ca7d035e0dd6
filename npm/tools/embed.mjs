// Writes the ES module that holds the WebAssembly module's bytes, in base64, as its default export:
//     node npm/tools/embed.mjs tarnwick.wasm tarnwick_wasm.js
// Inlined, the bytes need no fetch and no file access at run time: the package loads the same way
// in Node.js, in a browser page and in any bundler (base64 costs a third more bytes, which gzip
// mostly takes back).
import { readFileSync, writeFileSync } from 'node:fs';

const [input, output] = process.argv.slice(2);
const bytes = readFileSync(input);
const magic = bytes.subarray(0, 4).toString('latin1');
if (magic !== '\0asm') throw new Error(`${input} is not a WebAssembly module`);
writeFileSync(output,
  '// The tarnwick WebAssembly module (' + bytes.length + ' bytes), inlined by npm/tools/embed.mjs.\n' +
  'export default "' + bytes.toString('base64') + '";\n');
