// Every call frees what it put in the WebAssembly memory: 10^5 calls of every function, failing
// ones and Readers among them, leave the memory (which grows and never shrinks) as large as it
// was after one round. A file of its own: node --test runs it in a fresh process, so the memory
// starts small and a leak of even a few bytes per call would have to grow it. Readers dropped
// without close() are released by the FinalizationRegistry.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

import * as tarnwick from 'tarnwick';

const here = dirname(fileURLToPath(import.meta.url));
const CATALOGUE = '[FUNCTIONS]\n[get_user]\nDESC[Look up a user]\nIN[user_id:int*]\nOUT[]\n';
const TEXT = '[SCHEMA:User]\nID:int|name:str\n[DATA]\n1|Ann\n2|Zoë\n[CALL]\n[get_user]\nuser_id:1\n';
const CALLS = [
  () => tarnwick.parse(TEXT),
  () => tarnwick.toJson(TEXT),
  () => tarnwick.fromJson({ T: [{ a: 1, b: 'x' }] }),
  () => tarnwick.serialize({ Call: { function_name: 'f', arguments: [['k', 'v']] } }),
  () => tarnwick.checkCalls(CATALOGUE, '[CALL]\n[get_user]\nuser_id:7\n'),
  () => tarnwick.catalogue([{ name: 'f', inputSchema: { type: 'object', properties: { a: { type: 'string' } } } }]),
  () => tarnwick.grammar(CATALOGUE, 'lark'),
  () => {
    const reader = new tarnwick.Reader();
    reader.feed('[CALL]\n[f]\nk:');
    return reader.close();
  },
  () => new tarnwick.Reader()[Symbol.dispose ?? Symbol.for('Symbol.dispose')](),
  // Failures: the error path frees the argument too.
  () => tarnwick.parse('[CALL]\nx\n'),
  () => tarnwick.fromJson('\uD800'),
  () => tarnwick.catalogue([{}]),
  () => tarnwick.grammar('[SCHEMA:T]\n\n'),
  () => {
    const reader = new tarnwick.Reader();
    reader.feed('[CALL]\nx\n');
  },
];

function round() {
  for (const call of CALLS) {
    try {
      call();
    } catch (error) {
      if (!(error instanceof tarnwick.TarnwickError)) throw error;
    }
  }
}

test('10^5 calls do not grow the WebAssembly memory', () => {
  round();
  const before = tarnwick.heapSize();
  const rounds = Math.ceil(100000 / CALLS.length);
  for (let i = 0; i < rounds; i++) round();
  assert.equal(tarnwick.heapSize(), before, `${rounds * CALLS.length} calls grew the memory`);
});

test('the check would see a leak: 10^5 Readers held grow the memory', () => {
  // The premise of the test above, shown with the allocator the package uses: Readers not released
  // (their finalizer cannot run while they are held) stand for a leak.
  const before = tarnwick.heapSize();
  const held = [];
  for (let i = 0; i < 100000; i++) held.push(new tarnwick.Reader());
  assert.ok(tarnwick.heapSize() > before);
  for (const reader of held) reader[Symbol.dispose ?? Symbol.for('Symbol.dispose')]();
});

test('Readers dropped without close are released when they are collected', () => {
  // In a child process with --expose-gc: 10^5 readers, each holding a started line, dropped in
  // rounds with a collection and a turn of the event loop (where finalizers run) after each.
  const script = `
    import * as tarnwick from 'tarnwick';
    const before = tarnwick.heapSize();
    for (let round = 0; round < 50; round++) {
      for (let i = 0; i < 2000; i++) new tarnwick.Reader().feed('[CALL]\\n[f]\\nk:v');
      globalThis.gc();
      await new Promise((resolve) => setTimeout(resolve, 10));
    }
    console.log(tarnwick.heapSize() - before);`;
  const grown = Number(execFileSync(process.execPath, ['--expose-gc', '--input-type=module', '-e', script],
                                    { cwd: here, encoding: 'utf8', timeout: 120000 }));
  // Held, the same readers take about 40 MB (measured); released, the memory stays within a round's.
  assert.ok(grown < 8 * 2 ** 20, `the memory grew by ${grown} bytes`);
});
