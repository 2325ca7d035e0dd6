// The playground: JSON in -> notation out (fromJson), notation in -> the JSON document out (toJson,
// indented), with the o200k token counts of both texts. The package and the tokenizer are served
// beside the page (scripts/npm_web.sh copies them into vendor/): nothing is fetched elsewhere.
import { fromJson, toJson, TarnwickError } from './vendor/tarnwick/index.js';
import { readJson, writeJson } from './vendor/tarnwick/exact_json.js';
import { countTokens } from './vendor/gpt-tokenizer/encoding/o200k_base.js';
import { SAMPLE_JSON, SAMPLE_NOTATION } from './samples.js';

const $ = (id) => document.getElementById(id);

// JSON when the whole input reads as JSON; notation otherwise (a notation text that happens to be
// valid JSON, such as "[1]", holds no block anyway). Integers beyond Number's range stay exact
// both ways (BigInt).
function convert(input) {
  let value;
  let isJson = false;
  try {
    JSON.parse(input);
    value = readJson(input);
    isJson = true;
  } catch {
    // notation
  }
  if (isJson) return { inputKind: 'JSON', outputKind: 'notation', output: fromJson(value) };
  return { inputKind: 'notation', outputKind: 'JSON document', output: writeJson(toJson(input), 2) };
}

export function update() {
  const input = $('input').value;
  const output = $('output');
  $('input-tokens').textContent = String(countTokens(input));
  try {
    const result = convert(input);
    $('input-kind').textContent = result.inputKind;
    $('output-kind').textContent = result.outputKind;
    output.textContent = result.output;
    output.className = '';
    const inputTokens = countTokens(input);
    const outputTokens = countTokens(result.output);
    $('output-tokens').textContent = String(outputTokens);
    const [notation, json] = result.inputKind === 'JSON' ? [outputTokens, inputTokens] : [inputTokens, outputTokens];
    $('ratio').textContent = json > 0 ? `notation: ${(100 * notation / json).toFixed(0)} % of the JSON's tokens` : '';
    document.body.dataset.state = 'converted';
  } catch (error) {
    if (!(error instanceof TarnwickError)) throw error;
    const where = error.line !== null ? ` (line ${error.line})` : error.offset !== null ? ` (byte ${error.offset})` : '';
    output.textContent = `${error.code}${where}: ${error.message}`;
    output.className = 'error';
    $('output-tokens').textContent = '–';
    $('ratio').textContent = '';
    document.body.dataset.state = 'error';
  }
}

let pending = 0;
$('input').addEventListener('input', () => {
  clearTimeout(pending);
  pending = setTimeout(update, 150);
});
$('sample-notation').addEventListener('click', () => {
  $('input').value = SAMPLE_NOTATION;
  update();
});
$('sample-json').addEventListener('click', () => {
  $('input').value = SAMPLE_JSON;
  update();
});
// A sample in the address (#json) picks the JSON one: the browser test loads both.
$('input').value = location.hash === '#json' ? SAMPLE_JSON : SAMPLE_NOTATION;
update();
