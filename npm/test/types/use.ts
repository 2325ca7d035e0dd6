// Compiled with tsc --noEmit against the types the package ships (node_modules/tarnwick/index.d.ts):
// what an application writes must type-check, and what it must not write must not (@ts-expect-error).
import {
  Reader, TarnwickError, Toolbox, catalogue, checkCalls, fromJson, grammar, heapSize, parse, readAnswers, serialize,
  toJson, type Answer, type CallFault, type CheckedCalls, type ErrorCode, type Json, type Message, type ToolDefinition,
} from 'tarnwick';

const messages: Message[] = parse('[CALL]\n[get_weather]\ncity:Oslo\n');
for (const message of messages) {
  if ('Call' in message) {
    const name: string = message.Call.function_name;
    const args: Record<string, string> = Object.fromEntries(message.Call.arguments);
    console.log(name, args);
  }
}
const text: string = serialize({ Call: { function_name: 'f', arguments: [['k', 'v']] } });
const document = toJson(text);
const back: string = fromJson(document) + fromJson({ T: [{ a: 1 }] }) + fromJson([1, 'two', null]);

const tools: ToolDefinition[] = [
  { name: 'get_user', description: 'Look up a user', inputSchema: { type: 'object', properties: { id: { type: 'integer' } } } },
  { type: 'function', function: { name: 'f', parameters: {} } },
];
const offered: string = catalogue(tools);
const checked: CheckedCalls = checkCalls(offered, 'reply');
if ('calls' in checked) {
  for (const call of checked.calls) console.log(call.function, call.arguments);
} else {
  const line: string = checked.error;
  console.log(line);
}
const gbnf: string = grammar(offered) + grammar(offered, 'lark');

const reader = new Reader();
const early: Message[] = reader.feed('[CALL]\n[f]\n');
const late: Message[] = reader.feed(new Uint8Array([0x6b, 0x3a, 0x76, 0x0a]));
const rest: Message[] = reader.close();
reader[Symbol.dispose]();

try {
  parse('[CALL]\nx\n');
} catch (error) {
  if (error instanceof TarnwickError) {
    const code: ErrorCode = error.code;
    const line: number | null = error.line;
    const offset: number | null = error.offset;
    console.log(code, line, offset, error.message, error instanceof Error);
  }
}
const size: number = heapSize();

// @ts-expect-error: a number is no text
parse(42);
// @ts-expect-error: only gbnf and lark
grammar(offered, 'ebnf');
// @ts-expect-error: a value-form message has one of five members
serialize({ Nothing: {} });
// @ts-expect-error: codes are the table's names
const wrong: ErrorCode = 'Malformed';

// A typed agent turn: entries narrow on their error, handlers get the arguments.
const box = new Toolbox([{
  name: 'get_weather',
  inputSchema: { type: 'object', properties: { city: { type: 'string' } }, required: ['city'] },
  handler: async (args) => ({ city: args.city, temp: 21 }),
}]);
const system: string = box.instructions() + box.catalogue;
for (const entry of box.calls('[CALL]\n[get_weather]\ncity:Oslo\n')) {
  if (entry.error) {
    const kind: CallFault = entry.error.code;
    console.log(kind, entry.error.path, entry.error.message);
  } else {
    const city: Json = entry.arguments.city;
    console.log(city, box.answer(entry.name, { temp: 21 }));
  }
}
async function turn(pieces: AsyncIterable<string>): Promise<string> {
  for await (const entry of box.stream(pieces)) console.log(entry.name);
  const answers: Answer[] = readAnswers(await box.run('[CALL]\n[get_weather]\ncity:Oslo\n'));
  return answers[0].status;
}
// @ts-expect-error: a handler takes the arguments object
new Toolbox({ name: 'f', handler: 42 });

console.log(text, back, gbnf, early, late, rest, size, wrong, system, turn);
