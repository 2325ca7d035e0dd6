// Calling libtarnwick.so from Node.js through the npm package koffi (a C FFI): no addon to build.
//
//     npm install koffi        (in this repository: bash scripts/node_deps.sh)
//     node examples/koffi_example.js [path/to/libtarnwick.so]
//
// Without a path the loader looks for libtarnwick.so.0 the way the system does (after an install,
// `ldconfig` makes it findable). The Tarnwick class is a pattern to copy: every returned string is
// freed exactly once, and a NULL result becomes an Error.
'use strict';

const fs = require('fs');
const path = require('path');
const koffi = require('koffi');

class Tarnwick {
  constructor(libraryPath) {
    const lib = koffi.load(libraryPath);
    const free = lib.func('void tarnwick_free_string(void *s)');
    // A disposable string type: koffi copies the returned text into a JS string, then passes the
    // original pointer to tarnwick_free_string. NULL comes back as null and is not freed.
    const OwnedString = koffi.disposable('TarnwickString', 'str', free);
    this.functions = {};
    for (const name of ['tarnwick_parse', 'tarnwick_serialize', 'tarnwick_to_json', 'tarnwick_from_json']) {
      this.functions[name] = lib.func(name, OwnedString, ['str']);
    }
  }

  call(name, text) {
    if (text.includes('\0')) {
      // A C string ends at the first NUL: the library would silently see a shorter text.
      throw new Error(`${name}: the text holds a NUL character`);
    }
    const result = this.functions[name](text);
    if (result === null) throw new Error(`${name} rejected its input`);  // the C interface keeps no error text
    return result;
  }

  // Notation text -> array of messages in the value form.
  parse(notation) { return JSON.parse(this.call('tarnwick_parse', notation)); }
  // One message in the value form -> its notation block.
  serialize(message) { return this.call('tarnwick_serialize', JSON.stringify(message)); }
  // Notation text -> the JSON document (records nested where they are linked).
  toJson(notation) { return JSON.parse(this.call('tarnwick_to_json', notation)); }
  // Any JSON value -> notation text.
  fromJson(document) { return this.call('tarnwick_from_json', JSON.stringify(document)); }
}

function main() {
  const tarnwick = new Tarnwick(process.argv[2] || 'libtarnwick.so.0');
  const notation = fs.readFileSync(path.join(__dirname, 'conversation.twk'), 'utf8');

  const messages = tarnwick.parse(notation);
  console.log('messages: ' + messages.map((message) => Object.keys(message)[0]).join(', '));
  const call = messages[3].Call;
  console.log('call: ' + call.function_name + ' ' + JSON.stringify(call.arguments));

  const document = tarnwick.toJson(notation);
  console.log('result: ' + JSON.stringify(document.result));

  process.stdout.write(tarnwick.serialize({Call: {function_name: 'get_weather', arguments: [['city', 'Zürich']]}}));
  process.stdout.write(tarnwick.fromJson({result: {status: 'SUCCESS', error: null, data: [{temp_c: 21, sky: 'clear'}]}}));

  for (const bad of ['[CALL]\ngetWeather\n', '[CALL]\n[f\0]\n']) {
    try {
      tarnwick.parse(bad);
    } catch (error) {
      console.log('error: ' + error.message);
    }
  }
}

main();
