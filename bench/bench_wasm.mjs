// The npm package (WebAssembly) in Node.js against JSON.parse on the same data: parse(text) against
// JSON.parse of the value-form JSON it gives, toJson(text) against JSON.parse of the document
// JSON, and fromJson(document) against JSON.stringify of it. Both sides build the same objects.
//
//     bash scripts/npm_bench.sh          (builds the package and the data sets, then runs this)
//     node bench/bench_wasm.mjs DATA_DIR [PACKAGE_DIR]
//
// DATA_DIR holds the .twk files of bench/make_datasets.py; PACKAGE_DIR the package
// (build-npm/package by default). Each figure is the median of several timed runs after a warm-up.
import { readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const [dataDir, packageDir = 'build-npm/package'] = process.argv.slice(2);
if (!dataDir) throw new Error('usage: node bench/bench_wasm.mjs DATA_DIR [PACKAGE_DIR]');
const tarnwick = await import(pathToFileURL(join(resolve(packageDir), 'index.js')).href);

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
  const valueForm = JSON.stringify(tarnwick.parse(text));
  const documentJson = JSON.stringify(tarnwick.toJson(text));
  const document = JSON.parse(documentJson);
  const mb = Buffer.byteLength(text) / 1e6;
  const pairs = [
    ['parse', () => tarnwick.parse(text), 'JSON.parse (value form)', () => JSON.parse(valueForm), valueForm],
    ['toJson', () => tarnwick.toJson(text), 'JSON.parse (document)', () => JSON.parse(documentJson), documentJson],
    ['fromJson', () => tarnwick.fromJson(document), 'JSON.stringify (document)', () => JSON.stringify(document), documentJson],
  ];
  for (const [ours, run, theirs, runJson, json] of pairs) {
    const a = median(run);
    const b = median(runJson);
    rows.push([name, `${mb.toFixed(2)} MB`, ours, `${a.toFixed(2)} ms`, `${(mb / (a / 1000)).toFixed(0)} MB/s`,
               theirs, `${(Buffer.byteLength(json) / 1e6).toFixed(2)} MB`, `${b.toFixed(2)} ms`, `${(a / b).toFixed(2)}x`]);
  }
}
const header = ['data', 'notation', 'tarnwick', 'time', 'notation/s', 'JSON side', 'JSON size', 'time', 'ratio'];
console.log(`node ${process.version}, heap after the runs: ${(tarnwick.heapSize() / 2 ** 20).toFixed(0)} MiB of WebAssembly memory`);
console.log(`| ${header.join(' | ')} |\n|${header.map(() => '---').join('|')}|`);
for (const row of rows) console.log(`| ${row.join(' | ')} |`);
