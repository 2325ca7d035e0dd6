// The package inside an application's bundle: esbuild (pinned in package.json) bundles a small
// application that imports it, for Node and for browsers, and each bundle runs in a process of its
// own. A bundler must keep the module's top-level await and its inlined WebAssembly working, and
// nothing may be left to fetch beside the bundle.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import * as esbuild from 'esbuild';
import * as tarnwick from 'tarnwick';

const HERE = dirname(fileURLToPath(import.meta.url));

const APPLICATION = `
import { toJson, fromJson, checkCalls, parse, Reader, TarnwickError } from 'tarnwick';
const notation = fromJson({ t: [{ n: 9007199254740993n, s: 'é' }] });
const reader = new Reader();
const pieces = [...reader.feed('[CALL]\\n[f]\\nk:'), ...reader.feed('v\\n'), ...reader.close()];
let failure;
try { parse('[SCHEMA:T]'); } catch (error) { failure = error instanceof TarnwickError && [error.code, error.line]; }
const calls = checkCalls('[FUNCTIONS]\\n[f]\\nDESC[]\\nIN[n:int*]\\nOUT[]\\n', '[CALL]\\n[f]\\nn:9007199254740993\\n');
console.log(JSON.stringify({ notation, document: toJson(notation), pieces, failure, calls },
  (key, value) => (typeof value === 'bigint' ? value.toString() + 'n' : value)));
`;

function expectedOutput() {
  // The same steps through the unbundled package, in this process.
  const notation = tarnwick.fromJson({ t: [{ n: 9007199254740993n, s: 'é' }] });
  const reader = new tarnwick.Reader();
  const pieces = [...reader.feed('[CALL]\n[f]\nk:'), ...reader.feed('v\n'), ...reader.close()];
  let failure;
  try { tarnwick.parse('[SCHEMA:T]'); } catch (error) { failure = [error.code, error.line]; }
  const calls = tarnwick.checkCalls('[FUNCTIONS]\n[f]\nDESC[]\nIN[n:int*]\nOUT[]\n', '[CALL]\n[f]\nn:9007199254740993\n');
  return JSON.stringify({ notation, document: tarnwick.toJson(notation), pieces, failure, calls },
    (key, value) => (typeof value === 'bigint' ? value.toString() + 'n' : value));
}

for (const platform of ['node', 'browser']) {
  test(`the package works bundled by esbuild for ${platform}`, async () => {
    const folder = mkdtempSync(join(tmpdir(), 'tarnwick-bundle-'));
    try {
      const entry = join(folder, 'app.mjs');
      writeFileSync(entry, APPLICATION);
      const out = join(folder, 'out');
      await esbuild.build({
        entryPoints: [entry], bundle: true, format: 'esm', platform, target: 'es2022',
        outdir: out, outExtension: { '.js': '.mjs' }, nodePaths: [join(HERE, 'node_modules')], logLevel: 'silent',
      });
      assert.deepEqual(readdirSync(out), ['app.mjs'], 'one file: nothing beside it to fetch');
      const output = execFileSync(process.execPath, [join(out, 'app.mjs')], { encoding: 'utf8', timeout: 60_000 });
      assert.equal(output.trim(), expectedOutput());
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  });
}
