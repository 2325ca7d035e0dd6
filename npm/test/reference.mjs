// The C library the package is held to, called in this process: libtarnwick.so of the dev build
// (build/, or TARNWICK_C_LIBRARY) through koffi, the FFI package the root package.json pins; and
// the package's own WebAssembly module called raw (its exports, not index.js), so the bytes of
// both can be compared before any JSON.parse.
import { createRequire } from 'node:module';
import { existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

export const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const require = createRequire(import.meta.url);
const NO_OFFSET_64 = 18446744073709551615n;

function loadNative() {
  const path = process.env.TARNWICK_C_LIBRARY || join(ROOT, 'build', 'libtarnwick.so');
  if (!existsSync(path)) return { missing: `${path} is missing (cmake --workflow --preset dev builds it)` };
  let koffi;
  try {
    koffi = require('koffi');
  } catch {
    return { missing: 'koffi is not installed (bash scripts/node_deps.sh)' };
  }
  const lib = koffi.load(path);
  const ErrorStruct = koffi.struct('tarnwick_error_t', {
    code: 'int', line: 'size_t', offset: 'uint64_t', message: koffi.array('uint8_t', 256),
  });
  const free = lib.func('void tarnwick_free_string(void *s)');
  const name = lib.func('const char *tarnwick_error_name(int code)');
  const one = {};
  for (const f of ['parse', 'serialize', 'to_json', 'from_json', 'catalogue']) {
    one[f] = lib.func(`void *tarnwick_${f}_n(const uint8_t *text, size_t length, _Out_ tarnwick_error_t *err)`);
  }
  const checkCalls = lib.func('void *tarnwick_check_calls_n(const uint8_t *a, size_t al, const uint8_t *b, size_t bl, _Out_ tarnwick_error_t *err)');
  const grammar = lib.func('void *tarnwick_grammar_n(const uint8_t *a, size_t al, const char *syntax, _Out_ tarnwick_error_t *err)');
  const readerNew = lib.func('void *tarnwick_reader_new(void)');
  const readerFeed = lib.func('void *tarnwick_reader_feed(void *r, const uint8_t *b, size_t l)');
  const readerFinish = lib.func('void *tarnwick_reader_finish(void *r)');
  const readerError = lib.func('int tarnwick_reader_error(void *r, _Out_ tarnwick_error_t *err)');
  const readerFree = lib.func('void tarnwick_reader_free(void *r)');

  const take = (pointer) => {
    const text = koffi.decode(pointer, 'char', -1);  // NUL-terminated, decoded as UTF-8
    free(pointer);
    return text;
  };
  const failure = (err) => {
    const end = err.message.indexOf(0);
    const offset = BigInt(err.offset);
    return {
      code: name(err.code), line: Number(err.line) || null,
      offset: offset >= NO_OFFSET_64 / 2n ? null : Number(offset),  // (size_t)-1: none
      message: Buffer.from(err.message.slice(0, end < 0 ? 256 : end)).toString('utf8'),
    };
  };
  const bytes = (text) => (typeof text === 'string' ? wtf8(text) : Buffer.from(text));
  const outcome = (pointer, err) => (pointer ? { ok: take(pointer) } : { error: failure(err) });
  return {
    call(f, text) {
      const input = bytes(text);
      const err = {};
      return outcome(one[f](input, input.length, err), err);
    },
    checkCalls(catalogue, reply) {
      const a = bytes(catalogue);
      const b = bytes(reply);
      const err = {};
      return outcome(checkCalls(a, a.length, b, b.length, err), err);
    },
    grammar(catalogue, syntax) {
      const a = bytes(catalogue);
      const err = {};
      return outcome(grammar(a, a.length, syntax, err), err);
    },
    // Pieces of bytes -> the joined messages (JSON texts, one per call), or the first error.
    read(pieces) {
      const reader = readerNew();
      const texts = [];
      try {
        for (const piece of [...pieces, null]) {
          const input = piece && bytes(piece);
          const pointer = piece === null ? readerFinish(reader) : readerFeed(reader, input, input.length);
          if (!pointer) {
            const err = {};
            readerError(reader, err);
            return { error: failure(err) };
          }
          texts.push(take(pointer));
        }
        return { ok: texts };
      } finally {
        readerFree(reader);
      }
    },
  };
}

// UTF-8, but a lone surrogate as the three bytes it would take (as the package sends it), where
// Buffer.from would put U+FFFD: the C library must see the same invalid bytes.
export function wtf8(text) {
  const out = [];
  for (let i = 0; i < text.length; i++) {
    const code = text.codePointAt(i);
    if (code > 0xffff) {
      i++;
      out.push(...Buffer.from(String.fromCodePoint(code), 'utf8'));
    } else if (code >= 0xd800 && code <= 0xdfff) {
      out.push(0xe0 | (code >> 12), 0x80 | ((code >> 6) & 63), 0x80 | (code & 63));
    } else {
      out.push(...Buffer.from(String.fromCharCode(code), 'utf8'));
    }
  }
  return Buffer.from(out);
}

export const native = loadNative();

// JSON text -> value, with an integer outside Number's safe range as a BigInt of its own digits:
// the engine's reading of each number's source text (JSON.parse's reviver context; behind
// --harmony-json-parse-with-source on Node 20, which npm_test.sh passes), not the package's reader.
let readsSource = false;
JSON.parse('[1]', (key, value, context) => {
  if (key === '0') readsSource = context?.source === '1';
  return value;
});
export function exactParse(text) {
  if (!readsSource) throw new Error('JSON.parse gives no source text here: run node with --harmony-json-parse-with-source');
  return JSON.parse(text, (key, value, context) =>
    typeof value === 'number' && !Number.isSafeInteger(value) && /^-?\d+$/.test(context.source) ? BigInt(context.source) : value);
}

// The package's module, instantiated here without index.js.
export async function loadRawWasm(base64) {
  // Every import but proc_exit is a no-op answering 0: the conversions call none of them.
  const module = await WebAssembly.compile(Buffer.from(base64, 'base64'));
  const imports = {};
  for (const { module: from, name } of WebAssembly.Module.imports(module)) {
    imports[from] ??= {};
    imports[from][name] = name === 'proc_exit' ? (status) => { throw new Error(`proc_exit ${status}`); } : () => 0;
  }
  const instance = await WebAssembly.instantiate(module, imports);
  const c = instance.exports;
  c._initialize();
  const err = c.malloc(268);
  const heap = () => new Uint8Array(c.memory.buffer);
  const cString = (pointer) => {
    const memory = heap();
    return Buffer.from(memory.subarray(pointer, memory.indexOf(0, pointer))).toString('utf8');
  };
  return {
    call(f, text) {
      const input = Buffer.from(text, 'utf8');
      const pointer = c.malloc(input.length + 1);
      heap().set(input, pointer);
      const result = c[`tarnwick_${f}_n`](pointer, input.length, err);
      c.free(pointer);
      if (result === 0) {
        const view = new DataView(c.memory.buffer, err, 12);
        const offset = view.getUint32(8, true);
        return { error: { code: cString(c.tarnwick_error_name(view.getInt32(0, true))),
          line: view.getUint32(4, true) || null, offset: offset === 0xffffffff ? null : offset,
          message: cString(err + 12) } };
      }
      const text_ = cString(result);
      c.tarnwick_free_string(result);
      return { ok: text_ };
    },
  };
}
