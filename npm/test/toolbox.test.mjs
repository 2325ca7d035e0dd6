// The Toolbox held to Python's Toolbox on the same definitions and replies (the module of the dev
// build, run by python3): the same catalogue, instructions, grammars and definitions, the same
// calls and refusals, and run()'s answers byte for byte given the same handler results. Then the
// stream on random splits (strings cut inside surrogate pairs, bytes cut inside UTF-8 sequences)
// against calls(), and the toolbox's own errors.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { Toolbox, TarnwickError, readAnswers } from 'tarnwick';
import { ROOT } from './reference.mjs';

const HERE = dirname(fileURLToPath(import.meta.url));

const WEATHER = {
  name: 'get_weather', description: 'Weather now.',
  inputSchema: {
    type: 'object', required: ['city'],
    properties: {
      city: { type: 'string', maxLength: 8 }, unit: { enum: ['C', 'F'] },
      days: { type: 'integer', minimum: 1, maximum: 14 }, urgent: { type: 'boolean' },
      tags: { type: 'array', items: { type: 'string' }, uniqueItems: true },
      station: { type: 'string', pattern: '^[a-z0-9_-]+$' },
    },
  },
  outputSchema: {
    type: 'object',
    properties: { temp: { type: 'number' }, sky: { type: 'string' },
                  at: { type: 'object', properties: { city: { type: 'string' }, zip: {} } } },
  },
};
const SEARCH = {
  type: 'function',
  function: { name: 'search', description: 'Search the notes.', parameters: {
    type: 'object', properties: { query: { type: 'string', minLength: 2 }, node: { $ref: '#/$defs/Node' } },
    $defs: { Node: { type: 'object', properties: { name: { type: 'string' }, child: { $ref: '#/$defs/Node' } } } },
  } },
};
const TOOLS = [WEATHER, SEARCH];
// What each tool returns, the same in both languages.
const RETURNS = {
  get_weather: [{ temp: 21.5, sky: 'clear | windy\nlater rain', at: { city: 'Oslo', zip: [1, '2'] } }, { temp: -3, sky: '' }, null],
  search: { hits: ['a|b', '[CALL]', 'Zürich 東京 😀', '_', ' x ', '"q"', 'nul\u0000', ''], count: 3, exact: true,
            none: null, big: 123456789012345678901234567890n },
};
const REPLIES = [
  '[CALL]\n[get_weather]\ncity:Oslo\nunit:C\ndays:3\nurgent:true\ntags:["a","b"]\n',
  'Let me check.\n```\n[CALL]\n[get_weather]\ncity:Oslo-town\n\n[CALL]\n[search]\nquery:x\n\n[CALL]\n[get_weather]\ncity:Rome\nunit:K\n```\n',
  '[CALL]\n[search]\nquery:"two\\nlines | bar"\nnode:{"name":"a","child":{"name":"b"}}\n\n[CALL]\n[nope]\n\n[CALL]\n[get_weather]\ncity:Paris\ndays:99\n',
  '[CALL]\n[get_weather]\ncity:Oslo\ntags:["a","a"]\n\n[CALL]\n[get_weather]\ncity:Oslo\nwind:3\n',
  '[CALL]\n[get_weather]\ncity:Oslo\nstation:../../etc/passwd\n\n[CALL]\n[get_weather]\ncity:Oslo\nstation:oslo_1\n',
  '```\n[CALL]\n[get_weather]\ncity:Oslo\n',
  '[call]\n[get_weather]\ncity:Oslo\n',
  'No tools needed.',
];

// Python's Toolbox on the same input, through the dev build's module.
function python() {
  const module = join(ROOT, 'build', 'python');
  if (!existsSync(join(module, 'tarnwick'))) return { missing: `${module} is missing (cmake --workflow --preset dev)` };
  const script = `
import json, sys, tarnwick
given = json.load(sys.stdin)
box = tarnwick.Toolbox(*(tarnwick.from_json_schema(d, (lambda value: lambda **_: value)(given["returns"][d.get("name") or d["function"]["name"]]))
                         for d in given["tools"]))
def entries(reply):
    outcomes = tarnwick._check_calls(box._checker, reply)
    if isinstance(outcomes, str):
        return {"refused": outcomes}
    return [{"name": o[0], "arguments": o[1]} if len(o) == 2 else {"error": {"message": o[0], "code": o[1], "path": o[2]}}
            for o in outcomes]
print(json.dumps({"catalogue": box.catalogue, "instructions": box.instructions(), "definitions": box.json_schema(),
                  "gbnf": box.grammar("gbnf"), "lark": box.grammar("lark", prose=True),
                  "calls": [entries(r) for r in given["replies"]], "runs": [box.run(r) for r in given["replies"]]}))
`;
  const done = spawnSync('python3', ['-c', script], {
    // A BigInt goes as its digits, which Python reads as an int.
    input: JSON.stringify({ tools: TOOLS, returns: RETURNS, replies: REPLIES },
                          (key, value) => (typeof value === 'bigint' ? `bigint:${value}` : value))
      .replace(/"bigint:(-?\d+)"/g, '$1'),
    env: { ...process.env, PYTHONPATH: module }, encoding: 'utf8', timeout: 60_000,
  });
  if (done.error || done.status !== 0) return { missing: `python3 could not run the module: ${done.error ?? done.stderr}` };
  return JSON.parse(done.stdout);
}

const py = python();

function toolbox() {
  return new Toolbox(TOOLS.map((tool) => ({ ...tool, handler: async () => RETURNS[tool.name ?? tool.function.name] })));
}

test('the Toolbox offers what Python offers', py.missing ? { skip: py.missing } : {}, () => {
  const box = toolbox();
  assert.equal(box.catalogue, py.catalogue);
  assert.equal(box.instructions(), py.instructions);
  assert.deepEqual(box.definitions, py.definitions);
  assert.equal(box.grammar('gbnf'), py.gbnf);
  assert.equal(box.grammar('lark', true), py.lark);
});

test('calls and run agree with Python call for call and byte for byte', py.missing ? { skip: py.missing } : {}, async () => {
  const box = toolbox();
  for (const [i, reply] of REPLIES.entries()) {
    const expected = py.calls[i];
    if (expected.refused !== undefined) {
      assert.throws(() => box.calls(reply), (error) => error instanceof TarnwickError && error.code === 'BadCall' &&
                                                       error.message === expected.refused);
    } else {
      assert.deepEqual(box.calls(reply).map((entry) => entry.error
        ? { error: entry.error } : { name: entry.name, arguments: entry.arguments }), expected.map((entry) => entry.error
        ? { error: entry.error } : entry));
    }
    assert.equal(await box.run(reply), py.runs[i], reply);
  }
});

test('an answer reads back as the value the tool returned, texts and integers exactly', async () => {
  const box = toolbox();
  const [answer] = readAnswers(await box.run('[CALL]\n[search]\nquery:ab\n'));
  assert.deepEqual(answer.rows, [{ result: RETURNS.search }]);
});

test('refused calls say their kind and path; patterns are checked as on the other faces', () => {
  const box = toolbox();
  const kinds = (reply) => box.calls(reply).map((entry) => entry.error && [entry.name, entry.error.code, entry.error.path]);
  assert.deepEqual(kinds(REPLIES[1]), [['get_weather', 'WrongLength', 'city'], ['search', 'WrongLength', 'query'],
                                       ['get_weather', 'NotInEnum', 'unit']]);
  assert.deepEqual(kinds(REPLIES[4]), [['get_weather', 'PatternMismatch', 'station'], undefined]);
});

// A deterministic generator, so that a failure names its seed.
function random(seed) {
  let state = seed >>> 0;
  return (n) => {
    state = (state * 1664525 + 1013904223) >>> 0;
    return state % n;
  };
}

test('the stream gives what calls() gives, on random splits of strings and bytes', async () => {
  const box = toolbox();
  const encoder = new TextEncoder();
  for (let seed = 1; seed <= 40; seed++) {
    const next = random(seed);
    const reply = REPLIES[next(3)] + '\n[CALL]\n[search]\nquery:😀 Zürich\n';
    const whole = box.calls(reply);
    const asBytes = seed % 2 === 0;
    const text = asBytes ? encoder.encode(reply) : reply;
    async function* pieces() {
      for (let at = 0; at < text.length;) {
        const size = 1 + next(7);
        yield text.slice(at, at + size);
        at += size;
      }
    }
    const got = [];
    for await (const entry of box.stream(pieces())) got.push(entry);
    assert.deepEqual(got, whole, `seed ${seed}`);
  }
  // A ReadableStream, as a model's text stream arrives.
  const stream = new ReadableStream({ start(controller) { controller.enqueue('[CALL]\n[get_weather]\nci'); controller.enqueue('ty:Oslo\n'); controller.close(); } });
  const got = [];
  for await (const entry of box.stream(stream)) got.push(entry);
  assert.deepEqual(got, [{ name: 'get_weather', arguments: { city: 'Oslo' } }]);
});

test('run answers a throwing handler, a missing one and an unwritable value with ERROR Results', async () => {
  const box = new Toolbox([
    { name: 'boom', handler: () => { throw new RangeError('too far'); } },
    { name: 'silent' },
    { name: 'cycle', handler: () => { const a = {}; a.self = a; return a; } },
    { name: 'later', handler: async () => [1, 'two'] },
  ]);
  const answers = readAnswers(await box.run('[CALL]\n[boom]\n\n[CALL]\n[silent]\n\n[CALL]\n[cycle]\n\n[CALL]\n[later]\n'));
  assert.deepEqual(answers.map((answer) => answer.error), [
    'RangeError: too far', 'Error: the tool silent has no handler to run it',
    answers[2].error, null]);
  assert.match(answers[2].error, /^TypeError: /);
  assert.deepEqual(answers[3].rows, [{ result: 1 }, { result: 'two' }]);
});

test('the toolbox refuses bad definitions and use after close', async () => {
  assert.throws(() => new Toolbox([{ name: 'a' }, { name: 'a' }]), (error) => error.code === 'BadDefinition');
  assert.throws(() => new Toolbox({ name: 'f', handler: 42 }), TypeError);
  const box = toolbox();
  const open = box.stream((async function* () { yield '[CALL]\n[search]\nquery:ab\n'; })());
  box.close();  // the open stream keeps it alive until it ends
  const got = [];
  for await (const entry of open) got.push(entry);
  assert.equal(got.length, 1);
  assert.throws(() => box.calls('x'), (error) => error.code === 'ReaderClosed');
});

test('the package carries the license notices of RE2 and Abseil, which its module holds', () => {
  const notices = readFileSync(join(HERE, 'node_modules', 'tarnwick', 'THIRD_PARTY_LICENSES.txt'), 'utf8');
  assert.match(notices, /The RE2 Authors/);
  assert.match(notices, /Apache License\s+Version 2\.0/);
});
