// Tokens (o200k_base) of every string of a JSON object read from standard input, one line each,
// fewest first: `python3 bench/tokens/desc_forms.py | node bench/count_texts.mjs`.
import { readFileSync } from 'node:fs';
import { encode } from 'gpt-tokenizer/encoding/o200k_base';

const texts = JSON.parse(readFileSync(0, 'utf8'));
const counts = Object.entries(texts).map(([name, text]) => [encode(text).length, name]);
counts.sort((a, b) => a[0] - b[0]);
for (const [count, name] of counts) console.log(`${String(count).padStart(6)}  ${name}`);
