// Checks texts against GBNF grammars with llama.cpp's own grammar engine. One JSON request per
// line on standard input, {"grammar": GBNF, "texts": [...]}, one JSON answer per line on standard
// output: {"matches": [true, false, ...]} (whether each whole text is in the grammar's language),
// or {"error": TEXT} when the engine refuses the grammar.
import { createInterface } from "node:readline";
import { getLlama, LlamaGrammar } from "node-llama-cpp";

const llama = await getLlama({ gpu: false, build: "never", logLevel: "disabled" });
const parsed = new Map();  // grammar text -> LlamaGrammar, as a test asks about one grammar many times

// The one internal call: whether a whole text is in the grammar's language.
function matches(grammar, text) {
  return grammar._testText(text);
}

for await (const line of createInterface({ input: process.stdin })) {
  const { grammar, texts } = JSON.parse(line);
  let answer;
  try {
    if (!parsed.has(grammar)) parsed.set(grammar, new LlamaGrammar(llama, { grammar }));
    answer = { matches: texts.map((text) => matches(parsed.get(grammar), text)) };
  } catch (error) {
    answer = { error: String(error.message) };
  }
  process.stdout.write(JSON.stringify(answer) + "\n");
}
