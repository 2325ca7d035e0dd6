// The npm package (WebAssembly) in Node.js against JSON.parse on the same data: parse(text) against
// JSON.parse of the value-form JSON it gives, toJson(text) against JSON.parse of the document
// JSON, and fromJson(document) against JSON.stringify of it. Both sides build the same objects.
// A third time is the module's C function alone (raw, on bytes already in its memory, the result
// left as bytes); the rest is the JavaScript side: UTF-8 in and out, JSON.parse or JSON.stringify.
//
//     bash scripts/npm_bench.sh          (builds the package and the data sets, then runs this)
//     node bench/bench_wasm.mjs DATA_DIR [PACKAGE_DIR]
//
// DATA_DIR holds the .twk files of bench/make_datasets.py; PACKAGE_DIR the package
// (build-npm/package by default). Each figure is the median of several timed runs after a warm-up.
// ratio: the JSON side's time over tarnwick's, as in bench/README.md (above 1: tarnwick is faster).
import { readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const [dataDir, packageDir = 'build-npm/package'] = process.argv.slice(2);
if (!dataDir) throw new Error('usage: node bench/bench_wasm.mjs DATA_DIR [PACKAGE_DIR]');
const packageUrl = (file) => pathToFileURL(join(resolve(packageDir), file)).href;
const tarnwick = await import(packageUrl('index.js'));

// A second instance of the package's module, called raw.
const { default: wasmBase64 } = await import(packageUrl('tarnwick_wasm.js'));
const { instance } = await WebAssembly.instantiate(Buffer.from(wasmBase64, 'base64'), {
  env: { emscripten_notify_memory_growth() {} },
  wasi_snapshot_preview1: { proc_exit(status) { throw new Error(`proc_exit ${status}`); } },
});
const raw = instance.exports;
raw._initialize();
function rawCall(name, bytes) {
  const pointer = raw.malloc(bytes.length + 1);
  new Uint8Array(raw.memory.buffer).set(bytes, pointer);
  return () => {
    const result = raw[name](pointer, bytes.length, 0);
    if (result === 0) throw new Error(`${name} failed`);
    raw.tarnwick_free_string(result);
  };
}

function median(run, minimumMs = 1500) {
  run();  // warm-up, and the premise: it runs
  const times = [];
  const start = performance.now();
  while (times.length < 5 || (performance.now() - start < minimumMs && times.length < 200)) {
    const t0 = performance.now();
    run();
    times.push(performance.now() - t0);
  }
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)];
}

const rows = [];
for (const name of ['catalogue', 'wide', 'nested']) {
  const text = readFileSync(join(dataDir, `${name}.twk`), 'utf8');
  const bytes = Buffer.from(text);
  const valueForm = JSON.stringify(tarnwick.parse(text));
  const documentJson = JSON.stringify(tarnwick.toJson(text));
  const document = JSON.parse(documentJson);
  const mb = bytes.length / 1e6;
  const pairs = [
    ['parse', () => tarnwick.parse(text), rawCall('tarnwick_parse_n', bytes),
     'JSON.parse (value form)', () => JSON.parse(valueForm), valueForm],
    ['toJson', () => tarnwick.toJson(text), rawCall('tarnwick_to_json_n', bytes),
     'JSON.parse (document)', () => JSON.parse(documentJson), documentJson],
    ['fromJson', () => tarnwick.fromJson(document), rawCall('tarnwick_from_json_n', Buffer.from(documentJson)),
     'JSON.stringify (document)', () => JSON.stringify(document), documentJson],
  ];
  for (const [ours, run, runRaw, theirs, runJson, json] of pairs) {
    const a = median(run);
    const own = median(runRaw);
    const b = median(runJson);
    rows.push([name, `${mb.toFixed(2)} MB`, ours, `${a.toFixed(1)} ms`, `${(mb / (a / 1000)).toFixed(0)} MB/s`,
               `${own.toFixed(1)} ms`, theirs, `${(Buffer.byteLength(json) / 1e6).toFixed(2)} MB`,
               `${b.toFixed(1)} ms`, (b / a).toFixed(2)]);
  }
}
const header = ['data', 'notation', 'tarnwick', 'time', 'notation/s', 'of it in the module', 'JSON side',
                'JSON size', 'time', 'ratio'];
console.log(`node ${process.version}; WebAssembly memory after the runs: ${(tarnwick.heapSize() / 2 ** 20).toFixed(0)} MiB`);
console.log(`| ${header.join(' | ')} |\n|${header.map(() => '---').join('|')}|`);
for (const row of rows) console.log(`| ${row.join(' | ')} |`);
