// tarnwick for JavaScript: the C interface (include/tarnwick.h) compiled to WebAssembly, wrapped
// in plain synchronous functions. The module instantiates itself at import (top-level await) from
// the bytes inlined in tarnwick_wasm.js, so nothing is fetched at run time, in Node.js, a browser
// or a bundle alike. Each call copies its arguments into the module's memory as UTF-8 with their
// lengths (the _n functions: NUL bytes survive), frees them and the result before it returns, and
// turns a failure into a TarnwickError that carries the core's code, line, offset and text.
import { readJson, writeJson } from './exact_json.js';
import wasmBase64 from './tarnwick_wasm.js';

// MARK: - Instantiation

function decodeBase64(text) {
  if (typeof globalThis.Buffer === 'function') {
    const buffer = globalThis.Buffer.from(text, 'base64');
    return new Uint8Array(buffer.buffer, buffer.byteOffset, buffer.byteLength);
  }
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// The module is standalone (no Emscripten glue): it imports only what its C++ runtime may call.
// Memory growth detaches the old views; heap() makes new ones when that happened. proc_exit is
// reached only by abort(): an allocation that failed (the core throws nothing else) or a broken
// invariant; the module's state is then unknown, so every later call fails too.
// The rest are what RE2's Abseil links in for logging, stack traces and clocks, none of which a
// check reaches: they answer "not supported" (ENOSYS) and an empty environment.
let broken = null;
const ENOSYS = 52;
const unsupported = () => ENOSYS;
const none = () => 0;
const tarnwickImports = {
  env: {
    emscripten_notify_memory_growth() {},
    emscripten_stack_snapshot: none,
    emscripten_stack_unwind_buffer: none,
    emscripten_pc_get_function: none,
  },
  wasi_snapshot_preview1: {
    proc_exit(status) {
      broken = new Error(`tarnwick: the WebAssembly module aborted (status ${status}), most likely out of memory`);
      throw broken;
    },
    environ_sizes_get(count, size) {
      new DataView(c.memory.buffer).setUint32(count, 0, true);
      new DataView(c.memory.buffer).setUint32(size, 0, true);
      return 0;
    },
    environ_get: none,
    clock_time_get: unsupported,
    fd_write: unsupported,
    fd_read: unsupported,
    fd_seek: unsupported,
    fd_close: unsupported,
  },
};
const { instance } = await WebAssembly.instantiate(decodeBase64(wasmBase64), tarnwickImports);
const c = instance.exports;
c._initialize();

let heapView = new Uint8Array(c.memory.buffer);
function heap() {
  if (heapView.buffer !== c.memory.buffer) heapView = new Uint8Array(c.memory.buffer);
  return heapView;
}

// MARK: - Text across the boundary

const encoder = new TextEncoder();
const decoder = new TextDecoder();  // the core writes UTF-8 only
const NUL = 0;
const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;

// A JS string may hold a lone surrogate, which no UTF-8 can carry; TextEncoder would silently put
// U+FFFD in its place. Written instead as the three bytes a surrogate would take (WTF-8), it
// reaches the core as invalid UTF-8 and fails there with InvalidUtf8 and its line, as a bad byte
// does on the other faces.
function wtf8(text) {
  const out = [];
  for (let i = 0; i < text.length; i++) {
    const code = text.codePointAt(i);
    if (code > 0xffff) i++;
    if (code < 0x80) out.push(code);
    else if (code < 0x800) out.push(0xc0 | (code >> 6), 0x80 | (code & 63));
    else if (code < 0x10000) out.push(0xe0 | (code >> 12), 0x80 | ((code >> 6) & 63), 0x80 | (code & 63));
    else out.push(0xf0 | (code >> 18), 0x80 | ((code >> 12) & 63), 0x80 | ((code >> 6) & 63), 0x80 | (code & 63));
  }
  return Uint8Array.from(out);
}

function isWellFormed(text) {
  if (typeof text.isWellFormed === 'function') return text.isWellFormed();
  return !LONE_SURROGATE.test(text);
}

function utf8(text) {
  return isWellFormed(text) ? encoder.encode(text) : wtf8(text);
}

// Copies bytes into a new block of the module's memory, NUL-terminated (for the arguments the
// C interface takes as C strings; the _n arguments pass the length and ignore it).
function putBytes(bytes) {
  const pointer = c.malloc(bytes.length + 1);
  if (pointer === 0) throw outOfMemory();
  const memory = heap();
  memory.set(bytes, pointer);
  memory[pointer + bytes.length] = NUL;
  return pointer;
}

// A string as UTF-8: [pointer, length]. Short strings are encoded straight into the module's
// memory (a block of 3 bytes per UTF-16 unit, the most UTF-8 can take); long ones are encoded
// first, so the block is as large as the text and the memory, which never shrinks, stays small.
const DIRECT_LIMIT = 1 << 16;
function putText(text) {
  if (text.length <= DIRECT_LIMIT && isWellFormed(text)) {
    const capacity = text.length * 3;
    const pointer = c.malloc(capacity + 1);
    if (pointer === 0) throw outOfMemory();
    const { written } = encoder.encodeInto(text, heap().subarray(pointer, pointer + capacity));
    heap()[pointer + written] = NUL;
    return [pointer, written];
  }
  const bytes = utf8(text);
  return [putBytes(bytes), bytes.length];
}

// The NUL-terminated UTF-8 string at pointer, which is then released.
function takeString(pointer) {
  const memory = heap();
  const end = memory.indexOf(NUL, pointer);
  const text = decoder.decode(memory.subarray(pointer, end));
  c.tarnwick_free_string(pointer);
  return text;
}

function readCString(pointer) {
  const memory = heap();
  return decoder.decode(memory.subarray(pointer, memory.indexOf(NUL, pointer)));
}

// MARK: - Errors

// tarnwick_error in wasm32: int code; size_t line; size_t offset; char message[256].
const ERROR_SIZE = 12 + 256;
const NO_OFFSET = 0xffffffff;
const OUT_OF_MEMORY = 15;
const errorBlock = c.malloc(ERROR_SIZE);  // one for the module's life: calls never overlap

/** An error of the tarnwick core: code is the name of its code in the C header's table
 * ("MalformedLine", "InvalidJson", ...), line the 1-based line of notation input it names (or
 * null), offset the byte offset into JSON input where reading stopped (or null), and message the
 * same text the C functions, the Python module and the command line give. */
export class TarnwickError extends Error {
  constructor(message, code, line = null, offset = null) {
    super(message);
    this.name = 'TarnwickError';
    this.code = code;
    this.line = line;
    this.offset = offset;
  }
}

const codeNames = new Map();
function codeName(code) {
  let name = codeNames.get(code);
  if (name === undefined) {
    name = readCString(c.tarnwick_error_name(code));
    codeNames.set(code, name);
  }
  return name;
}

function errorAt(block) {
  const words = new DataView(c.memory.buffer, block, 12);
  const code = words.getInt32(0, true);
  const line = words.getUint32(4, true);
  const offset = words.getUint32(8, true);
  return new TarnwickError(readCString(block + 12), codeName(code), line === 0 ? null : line,
                           offset === NO_OFFSET ? null : offset);
}

function outOfMemory() {
  return new TarnwickError('Out of memory', codeName(OUT_OF_MEMORY));
}

function checkUsable() {
  if (broken !== null) throw broken;
}

function requireString(value, what) {
  if (typeof value !== 'string') {
    throw new TypeError(`${what} must be a string, not ${value === null ? 'null' : typeof value}`);
  }
}

function jsonText(value, what) {
  const text = writeJson(value);
  if (text === undefined) throw new TypeError(`${what} must be a JSON value, not ${typeof value}`);
  return text;
}

// Calls an _n function on one text: its result as a string, or its error thrown.
function callText(convert, text) {
  checkUsable();
  const [pointer, length] = putText(text);
  try {
    const result = convert(pointer, length, errorBlock);
    if (result === 0) throw errorAt(errorBlock);
    return takeString(result);
  } finally {
    c.free(pointer);
  }
}

// MARK: - Conversions

/** Notation text -> its messages in the value form (what tarnwick_parse gives, as objects). */
// The value form holds every cell as text, so JSON.parse changes nothing in it.
export function parse(text) {
  requireString(text, 'text');
  return JSON.parse(callText(c.tarnwick_parse_n, text));
}

/** One message in the value form -> its notation block. */
export function serialize(message) {
  return callText(c.tarnwick_serialize_n, jsonText(message, 'message'));
}

/** Notation text -> the JSON document (records nested where they are linked), as objects; an
 * int cell outside Number's safe range is a BigInt. */
export function toJson(text) {
  requireString(text, 'text');
  return readJson(callText(c.tarnwick_to_json_n, text));
}

/** Any JSON value -> the notation of the messages it imports as, each block followed by an empty
 * line; "" when it holds none. A BigInt is written as its digits. */
export function fromJson(value) {
  return callText(c.tarnwick_from_json_n, jsonText(value, 'value'));
}

/** JSON Schema tool definitions (one, or an array: the shapes of MCP's tools/list, of function
 * calling APIs and agent SDKs) -> the catalogue offering them in the notation. */
export function catalogue(definitions) {
  return callText(c.tarnwick_catalogue_n, jsonText(definitions, 'definitions'));
}

/** The calls of an agent's reply checked against a catalogue in notation: {calls: [{function,
 * arguments}]} with typed arguments (an int outside Number's safe range as a BigInt), or {error}
 * with one line meant for the agent. */
export function checkCalls(catalogueText, reply) {
  requireString(catalogueText, 'catalogue');
  requireString(reply, 'reply');
  checkUsable();
  const [tools, toolsLength] = putText(catalogueText);
  try {
    const [replied, repliedLength] = putText(reply);
    try {
      const result = c.tarnwick_check_calls_n(tools, toolsLength, replied, repliedLength, errorBlock);
      if (result === 0) throw errorAt(errorBlock);
      return readJson(takeString(result));
    } finally {
      c.free(replied);
    }
  } finally {
    c.free(tools);
  }
}

/** The grammar ("gbnf" for llama.cpp, "lark" for Lark) that lets a constrained model write only
 * calls of the catalogue's functions. */
export function grammar(catalogueText, syntax = 'gbnf') {
  requireString(catalogueText, 'catalogue');
  requireString(syntax, 'syntax');
  // The C function takes the syntax as a C string: a NUL would cut it short and pass "gbnf\0x".
  if (syntax.includes('\0')) throw new TypeError('syntax must not hold a NUL character');
  checkUsable();
  const name = putBytes(utf8(syntax));
  try {
    return callText((pointer, length, error) => c.tarnwick_grammar_n(pointer, length, name, error), catalogueText);
  } finally {
    c.free(name);
  }
}

/** Bytes of memory the WebAssembly module holds (it grows on demand and never shrinks). */
export function heapSize() {
  return c.memory.buffer.byteLength;
}

// MARK: - Reader

// The text of the core's ReaderClosed error, for a reader whose C reader is already released.
let closedText = null;
function readerClosed() {
  if (closedText === null) {
    const reader = c.tarnwick_reader_new();
    if (reader === 0) throw outOfMemory();
    try {
      c.tarnwick_reader_finish(reader);  // "[]": nothing was read; the reader is now finished
      c.tarnwick_reader_finish(reader);  // NULL: it was
      c.tarnwick_reader_error(reader, errorBlock);
      closedText = errorAt(errorBlock);
    } finally {
      c.tarnwick_reader_free(reader);
    }
  }
  return new TarnwickError(closedText.message, closedText.code, null, null);
}

// A reader dropped without close() or dispose is released when it is collected.
const unreleased = typeof FinalizationRegistry === 'function'
  ? new FinalizationRegistry((pointer) => c.tarnwick_reader_free(pointer))
  : null;

// Symbol.dispose where the runtime has it (Node 20, recent browsers), for `using reader = ...`.
const disposeSymbol = typeof Symbol.dispose === 'symbol' ? Symbol.dispose : Symbol.for('Symbol.dispose');

/** Reads notation as it arrives: feed() takes pieces cut anywhere and returns the messages each
 * completed; close() ends the text, returns the last ones and releases the reader. */
export class Reader {
  #pointer;
  #pending = '';  // a high surrogate that ended the last string piece: its pair may come next

  constructor() {
    checkUsable();
    this.#pointer = c.tarnwick_reader_new();
    if (this.#pointer === 0) throw outOfMemory();
    unreleased?.register(this, this.#pointer, this);
  }

  /** A piece of the text (a string, or UTF-8 bytes) -> the messages it completed, maybe none. */
  feed(chunk) {
    if (this.#pointer === 0) throw readerClosed();
    checkUsable();
    let bytes;
    if (typeof chunk === 'string') {
      let text = this.#pending + chunk;
      this.#pending = '';
      const last = text.charCodeAt(text.length - 1);
      if (last >= 0xd800 && last <= 0xdbff) {
        this.#pending = text[text.length - 1];
        text = text.slice(0, -1);
      }
      bytes = utf8(text);
    } else if (chunk instanceof Uint8Array) {
      if (this.#pending !== '') {  // a high surrogate, then bytes: it stays unpaired
        bytes = new Uint8Array([...wtf8(this.#pending), ...chunk]);
        this.#pending = '';
      } else {
        bytes = chunk;
      }
    } else {
      throw new TypeError(`chunk must be a string or a Uint8Array, not ${chunk === null ? 'null' : typeof chunk}`);
    }
    return this.#step((reader) => {
      const pointer = putBytes(bytes);
      try {
        return c.tarnwick_reader_feed(reader, pointer, bytes.length);
      } finally {
        c.free(pointer);
      }
    });
  }

  /** Ends the text -> the messages the end completed; the reader is then released. */
  close() {
    if (this.#pointer === 0) throw readerClosed();
    checkUsable();
    let messages = [];
    try {
      if (this.#pending !== '') {
        const bytes = wtf8(this.#pending);
        this.#pending = '';
        messages = this.#step((reader) => {
          const pointer = putBytes(bytes);
          try {
            return c.tarnwick_reader_feed(reader, pointer, bytes.length);
          } finally {
            c.free(pointer);
          }
        });
      }
      return messages.concat(this.#step((reader) => c.tarnwick_reader_finish(reader)));
    } finally {
      this.#release();
    }
  }

  /** Releases the reader without ending the text (for `using`); later calls throw ReaderClosed. */
  [disposeSymbol]() {
    this.#release();
  }

  #step(call) {
    const result = call(this.#pointer);
    if (result === 0) {
      c.tarnwick_reader_error(this.#pointer, errorBlock);
      const failure = errorAt(errorBlock);
      // The C reader only fails from now on (ReaderClosed, as later calls here): release it now.
      this.#release();
      throw failure;
    }
    return JSON.parse(takeString(result));
  }

  #release() {
    if (this.#pointer !== 0) {
      unreleased?.unregister(this);
      c.tarnwick_reader_free(this.#pointer);
      this.#pointer = 0;
    }
  }
}

// MARK: - Toolbox

// A toolbox dropped without close() or dispose is released when it is collected.
const unreleasedBoxes = typeof FinalizationRegistry === 'function'
  ? new FinalizationRegistry((pointer) => c.tarnwick_toolbox_free(pointer))
  : null;

// A tool's text as the core gives it, or the allocator's failure.
function takeOwned(pointer) {
  if (pointer === 0) throw outOfMemory();
  return takeString(pointer);
}

// {function, arguments} or {function, error} of the core -> {name, arguments} or {name, error}.
function entryOf(call) {
  return call.error !== undefined
    ? { name: call.function, error: call.error }
    : { name: call.function, arguments: call.arguments };
}

// What Python's Toolbox writes for an exception: its type and its text.
function exceptionText(error) {
  if (error instanceof Error) return error.message ? `${error.name}: ${error.message}` : error.name;
  return String(error);
}

// The pieces of an AsyncIterable or a ReadableStream (whose async iteration not every runtime has).
async function* piecesOf(source) {
  if (source !== null && typeof source === 'object' && typeof source.getReader === 'function' &&
      typeof source[Symbol.asyncIterator] !== 'function') {
    const reader = source.getReader();
    try {
      for (;;) {
        const { done, value } = await reader.read();
        if (done) return;
        yield value;
      }
    } finally {
      reader.releaseLock();
    }
  }
  yield* source;
}

/** Tools offered to an agent together: the catalogue and instructions, the checks of a reply's
 * calls by the tools' JSON Schemas, each call answered, the calls of a reply that arrives in
 * pieces, and grammars. A tool is a definition in any shape catalogue() takes, with an optional
 * handler(arguments) that run() calls. */
export class Toolbox {
  #pointer;
  #handlers = new Map();
  #catalogue;
  #instructions;
  #streams = 0;      // open streams, which read the toolbox's memory
  #closing = false;  // close() came while a stream was open

  constructor(tools) {
    const list = Array.isArray(tools) ? tools : [tools];
    const definitions = list.map((tool) => {
      if (tool === null || typeof tool !== 'object') throw new TypeError('a tool must be an object');
      const { handler, ...definition } = tool;
      if (handler !== undefined && typeof handler !== 'function') {
        throw new TypeError(`the handler of ${definition.name} must be a function`);
      }
      const name = definition.name ?? definition.function?.name;
      if (handler !== undefined) this.#handlers.set(name, handler);
      return definition;
    });
    checkUsable();
    const [pointer, length] = putText(jsonText(definitions, 'tools'));
    try {
      this.#pointer = c.tarnwick_toolbox_new(pointer, length, errorBlock);
    } finally {
      c.free(pointer);
    }
    if (this.#pointer === 0) throw errorAt(errorBlock);
    unreleasedBoxes?.register(this, this.#pointer, this);
    this.#catalogue = takeOwned(c.tarnwick_toolbox_catalogue(this.#pointer));
    this.#instructions = takeOwned(c.tarnwick_toolbox_instructions(this.#pointer));
  }

  /** The notation offering every tool: each Schema block once, then one Functions block. */
  get catalogue() {
    return this.#catalogue;
  }

  /** A system-prompt text that teaches an agent to call these tools, then the catalogue. */
  instructions() {
    return this.#instructions;
  }

  /** Every tool as {name, description, parameters}, its schema as given (a fresh copy). */
  get definitions() {
    return readJson(takeOwned(c.tarnwick_toolbox_definitions(this.#live())));
  }

  /** The grammar of these tools' calls: "gbnf" (llama.cpp) or "lark"; with prose, free text may
   * come first. */
  grammar(syntax = 'gbnf', prose = false) {
    requireString(syntax, 'syntax');
    if (syntax.includes('\0')) throw new TypeError('syntax must not hold a NUL character');
    const box = this.#live();
    const name = putBytes(utf8(syntax));
    try {
      const result = c.tarnwick_toolbox_grammar(box, name, prose ? 1 : 0, errorBlock);
      if (result === 0) throw errorAt(errorBlock);
      return takeString(result);
    } finally {
      c.free(name);
    }
  }

  /** Each call of an agent's reply, checked on its own, in reply order: {name, arguments} (typed;
   * an integer outside Number's safe range as a BigInt) or {name, error: {code, path, message}}.
   * Throws TarnwickError (BadCall) for a reply that does not say what the agent meant. */
  calls(reply) {
    requireString(reply, 'reply');
    const box = this.#live();
    return readJson(callText((pointer, length, error) => c.tarnwick_toolbox_calls(box, pointer, length, error), reply))
      .calls.map(entryOf);
  }

  /** The answer to a call of name: a Result block written from the value its tool returned. */
  answer(name, value) {
    requireString(name, 'name');
    const box = this.#live();
    const tool = putBytes(utf8(name));
    try {
      return callText((pointer, length, error) => c.tarnwick_toolbox_answer(box, tool, pointer, length, error),
                      jsonText(value === undefined ? null : value, 'value'));
    } finally {
      c.free(tool);
    }
  }

  /** An ERROR Result saying message on one line, for a call that could not be made. */
  errorAnswer(name, message) {
    requireString(message, 'message');
    const box = this.#live();
    const [text] = putText(message);
    try {
      return takeOwned(c.tarnwick_toolbox_error_answer(box, 0, text));
    } finally {
      c.free(text);
    }
  }

  /** The text to send back: an answer for every call of the reply, in order. Handlers run
   * concurrently, each awaited; a refused call, a missing handler or a handler's throw gives an
   * ERROR Result, and the other calls still run. A reply without calls gives "". */
  async run(reply) {
    let entries;
    try {
      entries = this.calls(reply);
    } catch (error) {
      if (error instanceof TarnwickError && error.code === 'BadCall') return this.errorAnswer('', error.message);
      throw error;
    }
    const results = await Promise.all(entries.map((entry) => this.#result(entry)));
    const box = this.#live();
    return callText((pointer, length, error) => c.tarnwick_toolbox_answers(box, pointer, length, error),
                    `[${results.join(',')}]`);
  }

  /** The calls of a reply that arrives in pieces (an AsyncIterable of strings or UTF-8 bytes, or a
   * ReadableStream such as a model's text stream), each entry yielded once its block is
   * complete; joined, the entries are what calls() gives for the whole reply. */
  stream(source) {
    const stream = c.tarnwick_toolbox_stream(this.#live());
    if (stream === 0) throw outOfMemory();
    this.#streams++;  // from now: an iteration's end, or return(), releases it
    return this.#read(stream, source);
  }

  async *#read(stream, source) {
    let pending = '';  // a high surrogate that ended the last string piece
    const step = (bytes) => {
      checkUsable();
      const pointer = putBytes(bytes);
      try {
        const result = c.tarnwick_call_stream_feed(stream, pointer, bytes.length, errorBlock);
        if (result === 0) throw errorAt(errorBlock);
        return readJson(takeString(result)).calls.map(entryOf);
      } finally {
        c.free(pointer);
      }
    };
    try {
      for await (const piece of piecesOf(source)) {
        let bytes;
        if (typeof piece === 'string') {
          let text = pending + piece;
          pending = '';
          const last = text.charCodeAt(text.length - 1);
          if (last >= 0xd800 && last <= 0xdbff) {
            pending = text[text.length - 1];
            text = text.slice(0, -1);
          }
          bytes = utf8(text);
        } else if (piece instanceof Uint8Array) {
          bytes = pending === '' ? piece : new Uint8Array([...wtf8(pending), ...piece]);
          pending = '';
        } else {
          throw new TypeError(`a piece must be a string or a Uint8Array, not ${piece === null ? 'null' : typeof piece}`);
        }
        yield* step(bytes);
      }
      if (pending !== '') yield* step(wtf8(pending));
      checkUsable();
      const result = c.tarnwick_call_stream_finish(stream, errorBlock);
      if (result === 0) throw errorAt(errorBlock);
      yield* readJson(takeString(result)).calls.map(entryOf);
    } finally {
      c.tarnwick_call_stream_free(stream);
      this.#streams--;
      if (this.#closing && this.#streams === 0) this.close();
    }
  }

  /** Releases the toolbox (once its open streams end); later calls throw ReaderClosed. */
  close() {
    if (this.#pointer === 0) return;
    if (this.#streams > 0) {
      this.#closing = true;
      return;
    }
    unreleasedBoxes?.unregister(this);
    c.tarnwick_toolbox_free(this.#pointer);
    this.#pointer = 0;
  }

  [disposeSymbol]() {
    this.close();
  }

  #live() {
    if (this.#pointer === 0 || this.#closing) throw readerClosed();
    checkUsable();
    return this.#pointer;
  }

  // One item of the answers' JSON: the handler's value, or the error that answers the call.
  async #result(entry) {
    const failed = (text) => `{"error":${JSON.stringify(text)}}`;
    if (entry.error !== undefined) return failed(entry.error.message);
    const handler = this.#handlers.get(entry.name);
    if (handler === undefined) return failed(`Error: the tool ${entry.name} has no handler to run it`);
    try {
      const value = await handler(entry.arguments);
      return `{"function":${JSON.stringify(entry.name)},"value":${jsonText(value === undefined ? null : value, 'value')}}`;
    } catch (error) {
      return failed(exceptionText(error));
    }
  }
}

/** The Result blocks of a text (what Toolbox.run gives) read back as values: {status, error,
 * rows}, each row an object of the block's columns, as Python's read_answers gives them. */
export function readAnswers(text) {
  requireString(text, 'text');
  return readJson(callText(c.tarnwick_read_answers_n, text));
}
