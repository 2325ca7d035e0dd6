// Token counts of the same content written three ways: tarnwick notation, compact JSON and
// indented JSON, under two tokenizer encodings of gpt-tokenizer (offline once installed).
//
//     node bench/token_count.mjs [path/to/tarnwick] [folder of the Python module]
//                                                     (bench/tokens.sh builds and runs it)
//
// Each sample is one file under bench/tokens/. The other form is made by the tarnwick command,
// so both sides hold the same content: a .twk sample is turned into JSON with `tarnwick to-json`,
// a .json sample into notation with `tarnwick from-json`, and the JSON Schema tool definitions of
// definitions.json into a catalogue with `tarnwick catalogue`. Both JSON forms are JSON.stringify
// of that one value, compact and with two-space indentation. With the Python module, the rows of
// instructions() (bench/tokens/toolboxes.py) set the whole text a Toolbox gives the agent beside
// the JSON Schema definitions of the same tools.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { encode as encodeCl100k } from 'gpt-tokenizer/encoding/cl100k_base';
import { encode as encodeO200k } from 'gpt-tokenizer/encoding/o200k_base';

const here = dirname(fileURLToPath(import.meta.url));
const tarnwick = process.argv[2] || join(here, '..', 'build', 'src', 'cli', 'tarnwick');
const pythonPath = process.argv[3];

const samples = [
  { name: 'function catalogue (6 tools)', file: 'catalogue.twk' },
  { name: 'data table (20 rows, 5 columns)', file: 'table.twk' },
  { name: 'nested result (3 orders with customer and lines)', file: 'nested_result.json' },
  { name: 'JSON Schema tools as a catalogue (24 tools)', file: 'definitions.json', command: 'catalogue' },
];
const encodings = [
  { name: 'o200k_base', encode: encodeO200k },
  { name: 'cl100k_base', encode: encodeCl100k },
];

function run(args) {
  return execFileSync(tarnwick, args, { encoding: 'utf8' });
}

// The three forms of one sample. The premise is checked first: the notation must read.
function forms(file, command = 'from-json') {
  const path = join(here, 'tokens', file);
  const source = readFileSync(path, 'utf8');
  const notation = file.endsWith('.twk') ? source : run([command, path]);
  execFileSync(tarnwick, ['check'], { input: notation });
  const value = JSON.parse(file.endsWith('.twk') ? run(['to-json', path]) : source);
  return { notation, compact: JSON.stringify(value), pretty: JSON.stringify(value, null, 2) };
}

const rows = samples.map((sample) => ({ name: sample.name, ...forms(sample.file, sample.command) }));
if (pythonPath) {
  const texts = JSON.parse(execFileSync('python3', [join(here, 'tokens', 'toolboxes.py')], {
    encoding: 'utf8', env: { ...process.env, PYTHONPATH: pythonPath },
  }));
  const json = (value) => ({ compact: JSON.stringify(value), pretty: JSON.stringify(value, null, 2) });
  rows.push({ name: 'instructions() of the same 24 tools', notation: texts.schema_instructions,
              ...json(texts.schema_definitions) });
  rows.push({ name: 'instructions() of 6 Python tools (catalogue.twk)', notation: texts.python_instructions,
              ...json(texts.python_definitions) });
  rows.push({ name: 'catalogue of the same 6 Python tools', notation: texts.python_catalogue,
              ...json(texts.python_definitions) });
  rows.push({ name: 'catalogue of 3 Python tools with enums, literals, defaults, docstrings',
              notation: texts.rich_catalogue, ...json(texts.rich_definitions) });
}
const answers = [];
if (pythonPath) {
  const texts = JSON.parse(execFileSync('python3', [join(here, 'tokens', 'toolboxes.py')], {
    encoding: 'utf8', env: { ...process.env, PYTHONPATH: pythonPath },
  }));
  answers.push({ name: 'answer with 20 orders (table.twk)', texts: texts.plain_answers });
  answers.push({ name: 'the same with a two-line note holding | in each', texts: texts.noted_answers });
}
for (const { name, encode } of encodings) {
  console.log(`Tokens, ${name}:\n`);
  console.log('| Sample | tarnwick | compact JSON | pretty JSON | tarnwick / compact |');
  console.log('|---|---:|---:|---:|---:|');
  for (const row of rows) {
    const [notation, compact, pretty] = [row.notation, row.compact, row.pretty].map((text) => encode(text).length);
    const ratio = `${Math.round((100 * notation) / compact)} %`;
    console.log(`| ${row.name} | ${notation} | ${compact} | ${pretty} | ${ratio} |`);
  }
  console.log('');
  if (answers.length) {
    console.log('| Tool answer | run() (lossless) | serialize_result (verbatim) |');
    console.log('|---|---:|---:|');
    for (const { name: sample, texts } of answers) {
      console.log(`| ${sample} | ${encode(texts[0]).length} | ${encode(texts[1]).length} |`);
    }
    console.log('');
  }
}
