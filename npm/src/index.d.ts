// Types of the tarnwick npm package (index.js): the tarnwick core as WebAssembly. Every function
// is synchronous: the module is ready once the import has resolved.

/** A JSON value, as JSON.parse gives it, but for an integer outside Number's safe range, which is
 * a BigInt (and a BigInt is written as its digits). */
export type Json = null | boolean | number | bigint | string | Json[] | { [key: string]: Json };

/** A type in the value form: a word, or a reference to a column of a schema ([label, column]). */
export type FieldType = 'Int' | 'Str' | 'Float' | 'Any' | { Reference: [string, string] };

/** An input or output of a function, or a column of a result. */
export interface Parameter {
  name: string;
  param_type: FieldType;
  required: boolean;
}

export interface FunctionDef {
  name: string;
  description: string;
  inputs: Parameter[];
  outputs: Parameter[];
}

/** One message in the value form, as parse() gives it and serialize() takes it: an object with
 * one member, "Schema", "Data", "Functions", "Call" or "Result". A Data or Result record holds
 * its cells as text ("" for an empty value). */
export type Message =
  | { Schema: { id?: number; label: string; fields: { name: string; field_type: FieldType }[] } }
  | { Data: { schema_label: string | null; records: string[][] } }
  | { Functions: { functions: FunctionDef[] } }
  | { Call: { function_name: string; arguments: [string, string][] } }
  | { Result: { output_schema: Parameter[]; records: string[][]; status: 'Success' | 'Error';
                error_message: string | null } };

/** One tool definition in JSON Schema, in any of the shapes MCP servers, function-calling APIs
 * and agent SDKs hold. */
export type ToolDefinition =
  | { name: string; description?: string; inputSchema?: Json; outputSchema?: Json; [member: string]: Json | undefined }
  | { name: string; description?: string; parameters?: Json; [member: string]: Json | undefined }
  | { name: string; description?: string; input_schema?: Json; [member: string]: Json | undefined }
  | { type: 'function'; function: { name: string; description?: string; parameters?: Json } };

/** What checkCalls() gives: the reply's calls with typed arguments, or the one error to send back
 * to the agent. */
export type CheckedCalls =
  | { calls: { function: string; arguments: { [name: string]: Json } }[] }
  | { error: string };

/** The name of an error's code in the C header's table. */
export type ErrorCode =
  | 'UnknownType' | 'MalformedLine' | 'SchemaMismatch' | 'UnexpectedEof' | 'CannotWrite'
  | 'DocumentTooLarge' | 'InvalidUtf8' | 'InvalidJson' | 'NotOneMessage' | 'ReaderClosed'
  | 'BadCall' | 'BadDefinition' | 'UnknownSyntax' | 'NullArgument' | 'OutOfMemory';

/** An error of the tarnwick core, with the same text the C functions, the Python module and the
 * command line give. */
export class TarnwickError extends Error {
  constructor(message: string, code: ErrorCode, line?: number | null, offset?: number | null);
  readonly name: 'TarnwickError';
  /** The code's name: "MalformedLine", "InvalidJson", ... */
  readonly code: ErrorCode;
  /** The 1-based line of notation input the error names, or null. */
  readonly line: number | null;
  /** The byte offset (in UTF-8) into JSON input where reading stopped, or null. */
  readonly offset: number | null;
}

/** Notation text -> its messages in the value form. Throws TarnwickError when it does not read. */
export function parse(text: string): Message[];

/** One message in the value form -> its notation block. */
export function serialize(message: Message): string;

/** Notation text -> the JSON document: records nested inside the records that link to or
 * reference them, plus "functions", the last "call" and the last "result". */
export function toJson(text: string): { [key: string]: Json };

/** Any JSON value -> notation text of the messages it imports as ("" for none). */
export function fromJson(value: Json | object): string;

/** JSON Schema tool definitions (one, or an array) -> the catalogue offering them in the notation. */
export function catalogue(definitions: ToolDefinition | readonly ToolDefinition[]): string;

/** An agent's reply checked against a catalogue in notation. Throws only when the catalogue does
 * not read: every fault of the reply is an {error} for the agent. */
export function checkCalls(catalogue: string, reply: string): CheckedCalls;

/** The grammar of the catalogue's calls for constrained decoding: "gbnf" (llama.cpp, start rule
 * root) or "lark" (start rule start). */
export function grammar(catalogue: string, syntax?: 'gbnf' | 'lark'): string;

/** Bytes of memory the WebAssembly module holds (it grows on demand and never shrinks). */
export function heapSize(): number;

/** Reads notation as it arrives, in pieces cut anywhere. */
export class Reader {
  constructor();
  /** A piece (a string, or UTF-8 bytes) -> the messages it completed, maybe none. */
  feed(chunk: string | Uint8Array): Message[];
  /** Ends the text -> the messages the end completed, and releases the reader. */
  close(): Message[];
  /** Releases the reader without ending the text (`using reader = new Reader()`). */
  [Symbol.dispose](): void;
}

/** The kind of fault that refused a call. */
export type CallFault =
  | 'Unreadable' | 'UnknownFunction' | 'UnknownArgument' | 'RepeatedArgument' | 'MissingArgument'
  | 'WrongType' | 'NotInEnum' | 'OutOfRange' | 'NotMultiple' | 'WrongLength' | 'PatternMismatch'
  | 'NotUnique' | 'NoAlternative' | 'Unchecked' | 'CutCall' | 'StrayLine';

/** One call of a reply: its typed arguments, or why it was refused (`if ('error' in entry)`, or
 * `entry.error !== undefined`, narrows). */
export type CallEntry =
  | { name: string; arguments: { [name: string]: Json }; error?: undefined }
  | { name: string; error: { code: CallFault; path: string; message: string }; arguments?: undefined };

/** What runs a tool's calls: the checked arguments in, the tool's value (or a promise of it) out. */
export type Handler = (args: { [name: string]: Json }) => unknown;

/** A tool of a Toolbox: a definition in any shape catalogue() takes (an MCP SDK Tool as it is),
 * and the handler that runs its calls. */
export type Tool =
  | { name: string; description?: string; inputSchema?: unknown; outputSchema?: unknown; parameters?: unknown;
      input_schema?: unknown; handler?: Handler; [member: string]: unknown }
  | { type: 'function'; function: { name: string; description?: string; parameters?: unknown }; handler?: Handler;
      [member: string]: unknown };

/**
 * Tools offered to an agent together.
 *
 * @example
 * const box = new Toolbox([{ name: 'get_weather', inputSchema: { type: 'object',
 *   properties: { city: { type: 'string' } }, required: ['city'] },
 *   handler: async ({ city }) => ({ city, temp: 21 }) }]);
 * const system = box.instructions();
 * const answers = await box.run(reply);  // send back to the agent
 */
export class Toolbox {
  constructor(tools: Tool | readonly Tool[]);
  /** The notation offering every tool: each Schema block once, then one Functions block. */
  readonly catalogue: string;
  /** A system-prompt text that teaches an agent to call these tools, then the catalogue. */
  instructions(): string;
  /** Every tool as {name, description, parameters}, its schema as given. */
  readonly definitions: { name: string; description: string; parameters: Json }[];
  /** The grammar of these tools' calls for constrained decoding. */
  grammar(syntax?: 'gbnf' | 'lark', prose?: boolean): string;
  /** Each call of the reply, checked on its own, in reply order. Throws TarnwickError (BadCall)
   * for a reply that does not say what the agent meant. */
  calls(reply: string): CallEntry[];
  /** The answer to a call of name, from the value its tool returned. */
  answer(name: string, value: unknown): string;
  /** An ERROR Result saying message on one line. */
  errorAnswer(name: string, message: string): string;
  /** An answer for every call of the reply, handlers awaited concurrently, in call order. */
  run(reply: string): Promise<string>;
  /** The calls of a reply that arrives in pieces, each yielded once its block is complete. */
  stream(source: AsyncIterable<string | Uint8Array> | ReadableStream<string | Uint8Array>): AsyncGenerator<CallEntry, void, undefined>;
  /** Releases the toolbox once its open streams end. */
  close(): void;
  [Symbol.dispose](): void;
}

/** One Result block read back as values. */
export interface Answer {
  status: 'SUCCESS' | 'ERROR';
  error: string | null;
  rows: { [column: string]: Json }[];
}

/** The Result blocks of a text (what Toolbox.run gives) read back as values. */
export function readAnswers(text: string): Answer[];

declare global {
  interface SymbolConstructor {
    readonly dispose: unique symbol;
  }
}
