// The playground (web/) in headless Chromium: the page is served with the package and the
// tokenizer from 127.0.0.1, converts its built-in samples in the browser, and shows the other
// form (as the C library writes it) and the o200k token counts that gpt-tokenizer gives in Node.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import * as tarnwick from 'tarnwick';
import { ROOT, native } from './reference.mjs';

function findChromium() {
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch {
      // next
    }
  }
  return null;
}

const chromium = findChromium();
const web = await import(join(ROOT, 'web', 'serve.mjs'));
const { SAMPLE_JSON, SAMPLE_NOTATION } = await import(join(ROOT, 'web', 'samples.js'));

// The DOM after the page has run, or an error after `seconds` (the whole process group is killed).
function dumpDom(url, seconds = 60) {
  const profile = mkdtempSync(join(tmpdir(), 'tarnwick-chromium-'));
  return new Promise((resolve, reject) => {
    const child = spawn(chromium, ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run',
      '--disable-extensions', '--disable-background-networking', `--user-data-dir=${profile}`,
      '--virtual-time-budget=15000', '--dump-dom', url], { detached: true, stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    child.stdout.on('data', (chunk) => { out += chunk; });
    child.stderr.on('data', (chunk) => { err += chunk; });
    const timer = setTimeout(() => {
      try { process.kill(-child.pid, 'SIGKILL'); } catch { /* gone */ }
      reject(new Error(`chromium did not finish within ${seconds} s: ${err.slice(-2000)}`));
    }, seconds * 1000);
    child.on('close', (status) => {
      clearTimeout(timer);
      try { process.kill(-child.pid, 'SIGKILL'); } catch { /* gone */ }
      rmSync(profile, { recursive: true, force: true });
      if (status === 0) resolve(out);
      else reject(new Error(`chromium exited with ${status}: ${err.slice(-2000)}`));
    });
  });
}

const unescape = (html) => html.replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"')
  .replace(/&#39;/g, "'").replace(/&amp;/g, '&');
function byId(dom, id) {
  const match = new RegExp(`<[a-z0-9]+ id="${id}"[^>]*>([^<]*)<`).exec(dom);
  assert.ok(match, `#${id} in the page`);
  return unescape(match[1]);
}

test('the playground converts its samples in headless Chromium', chromium ? {} : { skip: 'chromium is not installed' }, async () => {
  const { countTokens } = await import('gpt-tokenizer/encoding/o200k_base');
  const folder = web.assemble(join(ROOT, 'build-npm', 'web-test'));
  const server = await web.serve(folder, 0);
  try {
    const base = `http://127.0.0.1:${server.address().port}/`;
    const notationDom = await dumpDom(base);
    assert.match(notationDom, /<body data-state="converted">/);
    const document = byId(notationDom, 'output');
    const expectedDocument = JSON.stringify(native.missing ? tarnwick.toJson(SAMPLE_NOTATION)
      : JSON.parse(native.call('to_json', SAMPLE_NOTATION).ok), null, 2);
    assert.equal(document, expectedDocument);
    assert.equal(byId(notationDom, 'input-kind'), 'notation');
    assert.equal(byId(notationDom, 'input-tokens'), String(countTokens(SAMPLE_NOTATION)));
    assert.equal(byId(notationDom, 'output-tokens'), String(countTokens(expectedDocument)));

    const jsonDom = await dumpDom(`${base}#json`);
    assert.match(jsonDom, /<body data-state="converted">/);
    const notation = byId(jsonDom, 'output');
    assert.equal(notation, native.missing ? tarnwick.fromJson(JSON.parse(SAMPLE_JSON))
      : native.call('from_json', JSON.stringify(JSON.parse(SAMPLE_JSON))).ok);
    assert.equal(byId(jsonDom, 'input-kind'), 'JSON');
    assert.equal(byId(jsonDom, 'output-tokens'), String(countTokens(notation)));
  } finally {
    server.close();
  }
});
