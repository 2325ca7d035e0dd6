// The README's JavaScript example runs against the package and prints what the README shows.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));

test('the README example prints what the README shows', () => {
  const readme = readFileSync(join(here, '..', '..', 'README.md'), 'utf8');
  const after = readme.split('<!-- js-example', 2)[1];
  assert.ok(after, 'the README has the marked example');
  const code = after.split('```js\n', 2)[1].split('\n```\n', 1)[0];
  const shown = after.split('prints\n\n```\n', 2)[1].split('```\n', 1)[0];
  // Run from this folder, where node_modules/tarnwick is the unpacked package.
  const printed = execFileSync(process.execPath, ['--input-type=module', '-e', code],
                               { cwd: here, encoding: 'utf8', timeout: 60000 });
  assert.equal(printed, shown);
});
