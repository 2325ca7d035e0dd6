// The package (unpacked from dist/ into node_modules/tarnwick) held to the C library of the dev
// build, called in this process: the same outputs for the bundled examples, hand cases and seeded
// random texts, the same errors (code, line, offset, text), the Reader on random splits giving
// what parse gives, and the raw bytes of the WebAssembly module's number output equal to the
// native library's.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';

import * as tarnwick from 'tarnwick';
import wasmBase64 from './node_modules/tarnwick/tarnwick_wasm.js';  // not exported: read by path
import { ROOT, native, loadRawWasm, exactParse } from './reference.mjs';

const skipNative = native.missing ? { skip: native.missing } : {};
const read = (path) => readFileSync(join(ROOT, path), 'utf8');

// The JS function's outcome in the reference's shape: {ok} or {error: {code, line, offset, message}}.
function outcome(run) {
  try {
    return { ok: run() };
  } catch (error) {
    if (!(error instanceof tarnwick.TarnwickError)) throw error;
    assert.ok(error instanceof Error);
    return { error: { code: error.code, line: error.line, offset: error.offset, message: error.message } };
  }
}

// The native outcome, its JSON output parsed where the package gives objects.
function expected(result, json) {
  return result.ok !== undefined && json ? { ok: exactParse(result.ok) } : result;
}

// MARK: - Conversions against the C library

const CATALOGUE = '[FUNCTIONS]\n[get_user]\nDESC[Look up a user]\nIN[user_id:int*|verbose:str]\nOUT[]\n';
const NOTATION_CASES = [
  // [name, notation]
  ['conversation example', read('examples/conversation.twk')],
  ['token sample: catalogue', read('bench/tokens/catalogue.twk')],
  ['token sample: table', read('bench/tokens/table.twk')],
  ['empty', ''],
  ['CRLF and non-ASCII', '[CALL]\r\n[wetter]\r\nstadt:Zürich 東京 😀\r\n'],
  ['NUL inside a name', '[CALL]\n[a\0b]\nk:v\0w\n'],
  ['floats of every kind', '[SCHEMA:N]\nID:int|x:float\n[DATA]\n1|1e400\n2|5e-324\n3|0.1\n4|-0\n5|+2.5\n6|nan\n7|123456789012345678901\n'],
  ['references nest', '[SCHEMA:A]\nID:int|b:@B.ID\n[DATA]\n1|7\n[SCHEMA:B]\nID:int|n:str\n[DATA]\n7|seven\n'],
  ['malformed call', '[CALL]\ngetWeather\n'],
  ['unknown type', '[SCHEMA:User]\nID:int|a:Int\n'],
  ['unexpected end', '[SCHEMA:User]'],
  ['schema mismatch', '[SCHEMA:A]\nID:int|b:int\n[DATA]\n1|2|3\n'],
  ['empty schema line', '[DATA]\n1|2\n[SCHEMA:T]\n\n'],
  ['invalid UTF-8 from a lone surrogate', '[CALL]\n[f]\nk:\uD800x\n'],
  ['lone low surrogate on line 3', '[CALL]\n[f]\n\uDC00:v\n'],
];

for (const [name, text] of NOTATION_CASES) {
  test(`parse and toJson as the C library: ${name}`, skipNative, () => {
    assert.deepEqual(outcome(() => tarnwick.parse(text)), expected(native.call('parse', text), true));
    assert.deepEqual(outcome(() => tarnwick.toJson(text)), expected(native.call('to_json', text), true));
  });
}

const JSON_CASES = [
  // [name, JSON text of the value fromJson takes]
  ['token sample: nested result', read('bench/tokens/nested_result.json')],
  ['one call', '{"call":{"function":"get_weather","arguments":{"city":"Oslo","days":3}}}'],
  ['a table with a NUL', '{"T":[{"a":"x\\u0000y"}]}'],
  ['nothing to import', '[1,2]'],
  ['a refused message', '{"call":{"function":"f","arguments":{"a:b":1}}}'],
  ['deep nesting', '['.repeat(200) + ']'.repeat(200)],
];

for (const [name, json] of JSON_CASES) {
  test(`fromJson as the C library: ${name}`, skipNative, () => {
    const value = JSON.parse(json);
    assert.deepEqual(outcome(() => tarnwick.fromJson(value)), native.call('from_json', JSON.stringify(value)));
  });
}

const MESSAGE_CASES = [
  // [name, message in the value form]
  ['call', { Call: { function_name: 'get_weather', arguments: [['city', 'Zürich']] } }],
  ['result', { Result: { output_schema: [], records: [['1', '']], status: 'Error', error_message: 'boom' } }],
  ['schema drops its id', { Schema: { id: 42, label: 'User', fields: [{ name: 'ID', field_type: 'Int' }] } }],
  ['a name holding NUL cannot be written', { Call: { function_name: 'f\0g', arguments: [] } }],
  ['a key with a colon', { Call: { function_name: 'f', arguments: [['a:b', 'c']] } }],
  ['not a message', { Nothing: {} }],
  ['an array of one message', [{ Call: { function_name: 'f', arguments: [] } }]],
];

for (const [name, message] of MESSAGE_CASES) {
  test(`serialize as the C library: ${name}`, skipNative, () => {
    assert.deepEqual(outcome(() => tarnwick.serialize(message)), native.call('serialize', JSON.stringify(message)));
  });
}

test('every message of the examples serializes as the C library writes it', skipNative, () => {
  for (const message of tarnwick.parse(read('examples/conversation.twk') + read('bench/tokens/catalogue.twk'))) {
    assert.deepEqual(outcome(() => tarnwick.serialize(message)), native.call('serialize', JSON.stringify(message)));
  }
});

const DEFINITIONS = JSON.parse(read('bench/tokens/definitions.json'));
const DEFINITION_CASES = [
  // [name, definitions]
  ['token sample: 24 tools', DEFINITIONS],
  ['MCP shape with an output schema', [{ name: 'get_user', description: 'Look up a user',
    inputSchema: { type: 'object', properties: { id: { type: 'integer', description: 'the id' },
      address: { type: 'object', properties: { city: { type: 'string' } } } }, required: ['id'] },
    outputSchema: { type: 'object', properties: { name: { type: 'string' } } } }]],
  ['function-calling shape', { type: 'function', function: { name: 'f', parameters: { type: 'object', properties: {} } } }],
  ['Anthropic shape', [{ name: 'g', description: 'x', input_schema: { type: 'object', properties: { q: { type: 'string' } } } }]],
  ['no name', [{ description: 'x' }]],
  ['two tools with one name', [{ name: 'f' }, { name: 'f' }]],
  ['a name the notation cannot carry', [{ name: 'a|b' }]],
];

for (const [name, definitions] of DEFINITION_CASES) {
  test(`catalogue as the C library: ${name}`, skipNative, () => {
    assert.deepEqual(outcome(() => tarnwick.catalogue(definitions)), native.call('catalogue', JSON.stringify(definitions)));
  });
}

const REPLY_CASES = [
  // [name, catalogue, reply]
  ['fenced reply', CATALOGUE, 'Sure.\n```\n[CALL]\n[get_user]\nuser_id:7\n```\nDone.'],
  ['no call', CATALOGUE, 'Hello.'],
  ['bad argument', CATALOGUE, '[CALL]\n[get_user]\nuser_id:x\n'],
  ['unknown function', CATALOGUE, '[CALL]\n[get_users]\nuser_id:1\n'],
  ['the agent reply example', tarnwick.catalogue(DEFINITIONS), read('examples/agent_reply.md')],
  ['catalogue does not read', '[SCHEMA:T]\n\n', '[CALL]\n[f]\n'],
  ['reply not UTF-8', CATALOGUE, '[CALL]\n[get_user]\nuser_id:\uDFFF\n'],
];

for (const [name, catalogue, reply] of REPLY_CASES) {
  test(`checkCalls as the C library: ${name}`, skipNative, () => {
    assert.deepEqual(outcome(() => tarnwick.checkCalls(catalogue, reply)),
                     expected(native.checkCalls(catalogue, reply), true));
  });
}

// MARK: - Integers beyond Number's safe range

const BIG_TABLE = '[SCHEMA:N]\nID:int|n:int|x:float|s:str\n[DATA]\n' +
  '1|9007199254740991|12345678901234567|9007199254740993\n2|9007199254740992|0.1|_\n' +
  '3|-9223372036854775808|1e16|x\n4|9223372036854775807|2|y\n5|123456789012345678901234567890|3|z\n';

test('toJson gives an int cell outside the safe range as a BigInt, the rest as JSON.parse does', () => {
  assert.deepEqual(tarnwick.toJson(BIG_TABLE), { N: [
    { ID: 1, n: 9007199254740991, x: 12345678901234568, s: '9007199254740993' },
    { ID: 2, n: 9007199254740992n, x: 0.1, s: '' },
    { ID: 3, n: -9223372036854775808n, x: 1e16, s: 'x' },
    { ID: 4, n: 9223372036854775807n, x: 2, s: 'y' },
    { ID: 5, n: '123456789012345678901234567890', x: 3, s: 'z' },  // beyond 64 bits: the cell's text
  ] });
});

test('checkCalls gives an int argument outside the safe range as a BigInt', () => {
  const catalogue = '[FUNCTIONS]\n[f]\nDESC[]\nIN[n:int*|m:int|x:float|s:str]\nOUT[]\n';
  const reply = '[CALL]\n[f]\nn:9007199254740993\nm:-5\nx:12345678901234567\ns:"9007199254740993"\n';
  assert.deepEqual(tarnwick.checkCalls(catalogue, reply), { calls: [{ function: 'f', arguments: {
    n: 9007199254740993n, m: -5, x: 12345678901234568, s: '9007199254740993' } }] });
});

test('the exact road reads what JSON.parse reads: escapes, "__proto__", nesting, every literal', skipNative, () => {
  // One unsafe integer sends the whole document down the exact road.
  const text = '[SCHEMA:__proto__]\nID:int|q:str|e:str|f:float|t:@T.ID\n[DATA]\n' +
    '9007199254740993|a"b|\u00e9\u2028\u0001|nan|7\n2|x\\y\\|_|-0|8\n' +
    '[SCHEMA:T]\nID:int|k:any\n[DATA]\n7|[1,{"a":null}]\n8|true\n';
  const document = tarnwick.toJson(text);
  assert.deepEqual(document, exactParse(native.call('to_json', text).ok));
  assert.ok(Object.hasOwn(document, '__proto__'), 'a member, not the prototype');
  assert.equal(Object.getPrototypeOf(document), Object.prototype);
});

test('texts of every awkward kind come back whole from checkCalls on the exact road too', () => {
  const catalogue = '[FUNCTIONS]\n[f]\nDESC[]\nIN[n:int|s:str|x:float]\nOUT[]\n';
  const texts = ['a|b', 'line\nbreak\r\n', '_', '  spaces at the ends  ', '[leading bracket', '"quoted"',
    'nul\0inside', '123456789012345678901234567890', '\\ back\\slash', 'é 東京 😀'];
  for (const n of ['1', '9007199254740993']) {  // the second sends the whole result down the exact road
    for (const text of texts) {
      const reply = `[CALL]\n[f]\nn:${n}\ns:${JSON.stringify(text)}\nx:1e308\n`;
      assert.deepEqual(tarnwick.checkCalls(catalogue, reply), { calls: [{ function: 'f', arguments: {
        n: n === '1' ? 1 : 9007199254740993n, s: text, x: 1e308 } }] }, JSON.stringify(text));
    }
  }
  // Beyond float64 and beyond 64 bits: refused with a line for the agent, never rounded.
  for (const [argument, word] of [['x:1e400', 'number'], ['n:123456789012345678901234567890', 'integer']]) {
    const checked = tarnwick.checkCalls(catalogue, `[CALL]\n[f]\n${argument}\n`);
    assert.match(checked.error, new RegExp(`expected an? ${word}`), argument);
  }
});

test('fromJson writes a BigInt as its digits, and they come back exact', () => {
  const value = { t: [{ a: 9007199254740993n, b: -(2n ** 63n), c: 1, d: 'tarnwick-bigint-x:1' }] };
  const text = tarnwick.fromJson(value);
  assert.match(text, /\n1\|9007199254740993\|-9223372036854775808\|1\|tarnwick-bigint-x:1\n/);
  assert.deepEqual(tarnwick.toJson(text), { t: [{ ID: 1, ...value.t[0] }] });
  assert.equal(tarnwick.fromJson(12n), tarnwick.fromJson(12));
  assert.throws(() => tarnwick.fromJson((() => { const cycle = { n: 1n }; cycle.self = cycle; return cycle; })()), TypeError);
});

test('fromJson draws another marker for BigInts when a string already holds the first', () => {
  const draws = [0.5, 0.25];
  const random = Math.random;
  Math.random = () => draws.shift() ?? random();
  try {
    // 0.5 in base 36 is "0.i": the first marker is "tarnwick-bigint-i:".
    const value = { t: [{ a: 5n, s: 'tarnwick-bigint-i:7', k: '"tarnwick-bigint-i:8"' }] };
    assert.match(tarnwick.fromJson(value), /\n1\|5\|"tarnwick-bigint-i:8"\|tarnwick-bigint-i:7\n/);
    assert.equal(draws.length, 0, 'the second marker was drawn');
  } finally {
    Math.random = random;
  }
});

for (const syntax of ['gbnf', 'lark', 'ebnf']) {
  test(`grammar as the C library: ${syntax}`, skipNative, () => {
    for (const catalogue of [CATALOGUE, tarnwick.catalogue(DEFINITIONS), '[SCHEMA:T]\nID:int\n']) {
      assert.deepEqual(outcome(() => tarnwick.grammar(catalogue, syntax)), native.grammar(catalogue, syntax));
    }
  });
}

test('grammar is gbnf by default', () => {
  assert.equal(tarnwick.grammar(CATALOGUE), tarnwick.grammar(CATALOGUE, 'gbnf'));
});

// MARK: - Random texts (the generator of tests/python/test_reader.py)

function random(seed) {  // mulberry32: small, seeded, good enough to pick lines
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const int = (lo, hi) => lo + Math.floor(next() * (hi - lo + 1));
  return { next, int, choice: (items) => items[int(0, items.length - 1)] };
}

// Lines of each block kind, good and bad, so that random texts both read and fail everywhere.
const BLOCKS = [
  (r) => ['[SCHEMA:T]', r.choice(['a:int|b:str', 'a:int', 'x: foo', '', 'n:@T.a', 'ID:int|f:float'])],
  (r) => ['[DATA]', ...Array.from({ length: r.int(0, 4) }, () =>
    r.choice(['1|2', 'x', '_| y ', 'é|日本', '😀|a\rb', '', '[STATUS:str]', '1|\u2028', '3|1e400', '2|0.1',
              '9007199254740993|-9223372036854775808'])) ],
  (r) => ['[FUNCTIONS]', ...Array.from({ length: r.int(0, 2) }, () => [
    r.choice(['[f]', '[[g]]', 'name', '']), r.choice(['DESC[d é]', 'IN[]']),
    r.choice(['IN[a:int*|b:str]', 'IN[a|b]']), r.choice(['OUT[r:@T.a]', ''])]).flat()],
  (r) => ['[CALL]', r.choice(['[f]', 'name', '']), ...Array.from({ length: r.int(0, 3) }, () =>
    r.choice(['k:v', 'q:a:b', 'nope', ' k : \u00a0v ', 'n:\0']))],
  (r) => ['[RESULT]', r.choice(['[r:int]', '[]', '[a:int|b]']), ...Array(r.int(0, 2)).fill('1|2'),
    '[STATUS:str]', r.choice(['SUCCESS', 'ERROR', 'success']), '[ERROR:str]', r.choice(['boom', '', '[DATA]'])],
  (r) => [r.choice(['', 'note', '[data]', '\u3000'])],
];

function randomText(r) {
  let lines = [];
  for (let n = r.int(0, 6); n > 0; n--) {
    let block = r.choice(BLOCKS)(r);
    if (r.next() < 0.2) block = block.slice(0, r.int(0, block.length));
    lines = lines.concat(block);
  }
  const text = lines.map((line) => line + r.choice(['\n', '\r\n'])).join('');
  return text && r.next() < 0.25 ? text.slice(0, -1) : text;
}

function randomPieces(r, items) {  // items: a string or a Uint8Array
  const cuts = [0, items.length];
  for (let n = r.int(0, 8); n > 0; n--) cuts.push(r.int(0, items.length));
  cuts.sort((a, b) => a - b);
  return cuts.slice(1).map((cut, i) => items.slice(cuts[i], cut));
}

function readInPieces(pieces) {
  const reader = new tarnwick.Reader();
  const messages = [];
  for (const piece of pieces) messages.push(...reader.feed(piece));
  return messages.concat(reader.close());
}

test('random texts parse and convert as the C library does', skipNative, () => {
  const r = random(20240611);
  let failed = 0;
  for (let i = 0; i < 1500; i++) {
    const text = randomText(r);
    const whole = outcome(() => tarnwick.parse(text));
    failed += whole.error !== undefined;
    assert.deepEqual(whole, expected(native.call('parse', text), true), JSON.stringify(text));
    assert.deepEqual(outcome(() => tarnwick.toJson(text)), expected(native.call('to_json', text), true), JSON.stringify(text));
  }
  assert.ok(failed > 200 && failed < 1300, `${failed} of 1500 failed: the generator should give plenty of both`);
});

test('the Reader on random splits gives what parse gives for the whole text', () => {
  const r = random(7);
  const encoder = new TextEncoder();
  for (let i = 0; i < 1500; i++) {
    const text = randomText(r);
    const whole = outcome(() => tarnwick.parse(text));
    // Pieces of the string (a surrogate pair may be cut), or of its bytes (a character may be).
    const pieces = r.next() < 0.5 ? randomPieces(r, text) : randomPieces(r, encoder.encode(text));
    const split = outcome(() => readInPieces(pieces));
    if (whole.error) {
      assert.ok(split.error, JSON.stringify(text));
      assert.deepEqual({ ...split.error }, { ...whole.error }, JSON.stringify(text));
    } else {
      assert.deepEqual(split, whole, JSON.stringify(text));
    }
  }
});

test('the Reader gives what the C reader gives for the same pieces', skipNative, () => {
  const r = random(99);
  const encoder = new TextEncoder();
  for (let i = 0; i < 500; i++) {
    const pieces = randomPieces(r, encoder.encode(randomText(r)));
    const c = native.read(pieces);
    const js = outcome(() => {
      const reader = new tarnwick.Reader();
      const each = pieces.map((piece) => reader.feed(piece));
      return [...each, reader.close()];
    });
    assert.deepEqual(js, c.ok ? { ok: c.ok.map((json) => JSON.parse(json)) } : c, JSON.stringify(pieces));
  }
});

// MARK: - Numbers: the WebAssembly module's bytes against the native library's

test('float cells are written with the same bytes as the native library', skipNative, async () => {
  const raw = await loadRawWasm(wasmBase64);
  const r = random(1234);
  const cells = ['1e400', '-1e400', '5e-324', '4.9e-324', '2.2250738585072014e-308', '2.2250738585072009e-308',
    '1.7976931348623157e308', '1e-400', '9007199254740993', '0.30000000000000004', '1e22', '1e23', '8.41e21',
    '5e-310', '1.0000000000000002', '123456789012345678901234567890', '0.1e1', '1E+2', '100000000000000000000000',
    '9.999999999999999e22', '2.5e-7', '7.0e-10', '1180591620717411303424', '0.000001', '1e16', '1e17'];
  const words = new Float64Array(1);
  const bits = new Uint32Array(words.buffer);
  for (let i = 0; i < 3000; i++) {
    bits[0] = Math.floor(r.next() * 2 ** 32);
    bits[1] = Math.floor(r.next() * 2 ** 32);
    if (Number.isFinite(words[0])) cells.push(String(words[0]), words[0].toPrecision(17), words[0].toExponential(r.int(0, 16)));
  }
  for (let p = -1074; p < 1024; p += 1) cells.push(String(2 ** p));  // beside powers of two the interval is lopsided
  const text = '[SCHEMA:N]\nID:int|x:float\n[DATA]\n' + cells.map((cell, i) => `${i}|${cell}\n`).join('');
  const wasm = raw.call('to_json', text);
  const c = native.call('to_json', text);
  assert.ok(c.ok, 'the premise: the table reads');
  assert.equal(wasm.ok, c.ok);
  const json = JSON.stringify({ N: cells.map((cell, ID) => ({ ID, x: Number(cell) })) });
  assert.deepEqual(raw.call('from_json', json), native.call('from_json', json));
});

// MARK: - What only the JavaScript face can get wrong

test('errors are TarnwickError, an Error with the code, line, offset and text', () => {
  let caught;
  try { tarnwick.parse('[CALL]\ngetWeather\n'); } catch (e) { caught = e; }
  assert.ok(caught instanceof Error && caught instanceof tarnwick.TarnwickError);
  assert.equal(caught.name, 'TarnwickError');
  assert.deepEqual([caught.code, caught.line, caught.offset, caught.message],
                   ['MalformedLine', 2, null, 'Malformed line: Expected [FunctionName], found: getWeather']);
  try { tarnwick.catalogue(JSON.parse('[{"name":"f","inputSchema":{"type":"object","properties":{"a":{"type":"integer"}}}},{"name":"f"}]')); } catch (e) { caught = e; }
  assert.equal(caught.code, 'BadDefinition');
});

const TYPE_ERRORS = [
  // [name, call, message]
  ['parse of a number', () => tarnwick.parse(1), 'text must be a string, not number'],
  ['toJson of null', () => tarnwick.toJson(null), 'text must be a string, not null'],
  ['fromJson of undefined', () => tarnwick.fromJson(undefined), 'value must be a JSON value, not undefined'],
  ['serialize of a function', () => tarnwick.serialize(() => 1), 'message must be a JSON value, not function'],
  ['checkCalls without a reply', () => tarnwick.checkCalls(CATALOGUE), 'reply must be a string, not undefined'],
  ['grammar with a NUL in the syntax', () => tarnwick.grammar(CATALOGUE, 'gbnf\0x'), 'syntax must not hold a NUL character'],
  ['feed of a number', () => new tarnwick.Reader().feed(3), 'chunk must be a string or a Uint8Array, not number'],
];

for (const [name, call, message] of TYPE_ERRORS) {
  test(`TypeError: ${name}`, () => {
    assert.throws(call, { name: 'TypeError', message });
  });
}

test('text holding NUL characters crosses whole', () => {
  assert.deepEqual(tarnwick.parse('[CALL]\n[a\0b]\nk:\0\n'),
                   [{ Call: { function_name: 'a\0b', arguments: [['k', '\0']] } }]);
  assert.throws(() => tarnwick.serialize({ Call: { function_name: 'a\0b', arguments: [] } }),
                { name: 'TarnwickError', code: 'CannotWrite' });
});

test('a long text goes through the encode-then-copy path as a short one does', () => {
  const rows = Array.from({ length: 30000 }, (_, i) => `${i}|Zürich ${i}|${i / 7}`).join('\n');
  const text = `[SCHEMA:T]\nID:int|city:str|x:float\n[DATA]\n${rows}\n`;
  assert.ok(text.length > 1 << 16);
  const document = tarnwick.toJson(text);
  assert.equal(document.T.length, 30000);
  assert.equal(document.T[29999].city, 'Zürich 29999');
  assert.throws(() => tarnwick.parse(text + '[CALL]\nx\n'), { code: 'MalformedLine', line: 30005 });
});

test('the Reader pairs surrogates cut between pieces and fails on a lone one', () => {
  const reader = new tarnwick.Reader();
  assert.deepEqual(reader.feed('[CALL]\n[f]\nk:\uD83D'), []);
  assert.deepEqual(reader.feed('\uDE00\n'), []);
  assert.deepEqual(reader.close(), [{ Call: { function_name: 'f', arguments: [['k', '😀']] } }]);
  const lone = new tarnwick.Reader();
  lone.feed('[CALL]\n[f]\nk:\uD83D');
  assert.throws(() => lone.close(), { code: 'InvalidUtf8', line: 3 });
});

test('a Reader after close, after a failure and after dispose throws ReaderClosed', () => {
  const closed = new tarnwick.Reader();
  closed.close();
  assert.throws(() => closed.feed('[CALL]\n'), { name: 'TarnwickError', code: 'ReaderClosed', message: 'Reader closed' });
  assert.throws(() => closed.close(), { code: 'ReaderClosed' });
  const failed = new tarnwick.Reader();
  assert.throws(() => failed.feed('[CALL]\nx\n'), { code: 'MalformedLine', line: 2 });
  assert.throws(() => failed.feed('[CALL]\n[f]\n'), { code: 'ReaderClosed' });
  const disposed = new tarnwick.Reader();
  disposed.feed('[CALL]\n[f]\n');
  disposed[Symbol.dispose ?? Symbol.for('Symbol.dispose')]();
  assert.throws(() => disposed.feed(''), { code: 'ReaderClosed' });
});

test('the package is what the issue asks: an ES module with types, no dependency', () => {
  const manifest = JSON.parse(readFileSync(new URL('./node_modules/tarnwick/package.json', import.meta.url), 'utf8'));
  assert.equal(manifest.name, 'tarnwick');
  assert.equal(manifest.type, 'module');
  assert.equal(manifest.types, './index.d.ts');
  assert.equal(manifest.dependencies, undefined);
  const cmake = read('CMakeLists.txt');
  assert.equal(manifest.version, /project\(tarnwick VERSION ([0-9.]+)/.exec(cmake)[1]);
  assert.deepEqual(readdirSync(join(ROOT, 'dist')), [`tarnwick-${manifest.version}.tgz`]);
  assert.ok(Buffer.from(wasmBase64, 'base64').length <= 1 << 20);
});
