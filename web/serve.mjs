// The playground's static files: assemble() copies the page, the package (build-npm/package, as
// scripts/npm_package.sh stages it) and gpt-tokenizer's ES modules (node_modules/, installed by
// scripts/node_deps.sh) into one folder; serve() serves a folder on 127.0.0.1 with node's http
// module only. Run directly, it does both:
//     node web/serve.mjs [PORT]     (default 8377; scripts/npm_web.sh)
import { cpSync, existsSync, mkdirSync, readFileSync, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { dirname, extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const root = join(here, '..');

export function assemble(out = join(root, 'build-npm', 'web'), packageDir = join(root, 'build-npm', 'package')) {
  const tokenizer = join(root, 'node_modules', 'gpt-tokenizer', 'esm');
  for (const [path, hint] of [[packageDir, 'bash scripts/npm_package.sh'], [tokenizer, 'bash scripts/node_deps.sh']]) {
    if (!existsSync(path)) throw new Error(`${path} is missing: ${hint} makes it`);
  }
  rmSync(out, { recursive: true, force: true });
  mkdirSync(join(out, 'vendor'), { recursive: true });
  for (const file of ['index.html', 'playground.js', 'samples.js']) cpSync(join(here, file), join(out, file));
  cpSync(packageDir, join(out, 'vendor', 'tarnwick'), { recursive: true });
  cpSync(tokenizer, join(out, 'vendor', 'gpt-tokenizer'), {
    recursive: true, filter: (source) => !source.endsWith('.map') && !source.endsWith('.d.ts'),
  });
  return out;
}

const TYPES = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
                '.json': 'application/json', '.css': 'text/css' };

// Resolves with the server once it listens; port 0 picks a free one (server.address().port).
export function serve(folder, port = 0) {
  const base = resolve(folder);
  const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
    let file = normalize(join(base, path));
    if (file !== base && !file.startsWith(base + sep)) {
      response.writeHead(403).end();
      return;
    }
    if (existsSync(file) && statSync(file).isDirectory()) file = join(file, 'index.html');
    if (!existsSync(file)) {
      response.writeHead(404).end('not found');
      return;
    }
    response.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream',
                              'cache-control': 'no-store' });
    response.end(readFileSync(file));
  });
  return new Promise((resolveServer, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolveServer(server));
  });
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const folder = assemble();
  const server = await serve(folder, Number(process.argv[2] ?? 8377));
  console.log(`the playground: http://127.0.0.1:${server.address().port}/  (Ctrl-C stops)`);
}
