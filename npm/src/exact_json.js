// JSON text <-> values without the change a Number makes to a large integer. The core reads and
// writes 64-bit integers exactly (a table's int cells, a call's int arguments); as a Number,
// 9007199254740993 would silently become 9007199254740992. Such integers cross as BigInt instead.

// A number of 16 or more digits before any '.' or 'e' where a value opens: only then may it lie
// outside Number's safe range (2^53 - 1 has 16 digits). A string that merely looks like one sends
// a text down the slower road, which reads it the same. The digits are spelled out: V8 then skips
// ahead sixteen characters at a time, and the check costs about 3 % of JSON.parse on a 10 MB
// document (with \d{16}, about 30 %).
const SIXTEEN_DIGITS = '\\d'.repeat(16);
const MAYBE_UNSAFE = new RegExp(`[:,[\\s]-?${SIXTEEN_DIGITS}`);
const UNSAFE_AT_START = new RegExp(`^\\s*-?${SIXTEEN_DIGITS}`);

/** JSON text -> its value, as JSON.parse gives it, except that an integer outside Number's safe
 * range is a BigInt. */
export function readJson(text) {
  const exact = MAYBE_UNSAFE.test(text) || UNSAFE_AT_START.test(text);
  return exact ? new ExactReader(text).whole() : JSON.parse(text);
}

function isDigit(code) {
  return code >= 48 && code <= 57;
}

class ExactReader {
  constructor(text) {
    this.text = text;
    this.at = 0;
  }

  whole() {
    const value = this.value();
    this.skipSpace();
    if (this.at !== this.text.length) this.fail();
    return value;
  }

  value() {
    this.skipSpace();
    const text = this.text;
    switch (text[this.at]) {
      case '{': return this.object();
      case '[': return this.array();
      case '"': return this.string();
      case 't': return this.word('true', true);
      case 'f': return this.word('false', false);
      case 'n': return this.word('null', null);
      default: return this.number();
    }
  }

  object() {
    const object = {};
    this.at++;
    if (this.next() === '}') {
      this.at++;
      return object;
    }
    for (;;) {
      this.skipSpace();
      if (this.text[this.at] !== '"') this.fail();
      const key = this.string();
      if (this.next() !== ':') this.fail();
      this.at++;
      const value = this.value();
      // As JSON.parse does: "__proto__" is a member like any other, not the prototype.
      if (key === '__proto__') {
        Object.defineProperty(object, key, { value, writable: true, enumerable: true, configurable: true });
      } else {
        object[key] = value;
      }
      const after = this.next();
      this.at++;
      if (after === '}') return object;
      if (after !== ',') this.fail();
    }
  }

  array() {
    const array = [];
    this.at++;
    if (this.next() === ']') {
      this.at++;
      return array;
    }
    for (;;) {
      array.push(this.value());
      const after = this.next();
      this.at++;
      if (after === ']') return array;
      if (after !== ',') this.fail();
    }
  }

  string() {
    const text = this.text;
    const start = this.at;
    let end = start;
    for (;;) {
      end = text.indexOf('"', end + 1);
      if (end < 0) this.fail();
      let slashes = 0;
      while (text.charCodeAt(end - 1 - slashes) === 92) slashes++;
      if (slashes % 2 === 0) break;
    }
    this.at = end + 1;
    const inner = text.slice(start + 1, end);
    return inner.includes('\\') ? JSON.parse(text.slice(start, end + 1)) : inner;
  }

  number() {
    const text = this.text;
    const start = this.at;
    let integer = true;
    for (;;) {
      const code = text.charCodeAt(this.at);
      if (isDigit(code) || code === 45 /* - */) {
        this.at++;
      } else if (code === 46 /* . */ || code === 101 /* e */ || code === 69 /* E */ || code === 43 /* + */) {
        integer = false;
        this.at++;
      } else {
        break;
      }
    }
    const token = text.slice(start, this.at);
    const value = Number(token);
    if (token === '' || Number.isNaN(value)) this.fail();
    return integer && !Number.isSafeInteger(value) ? BigInt(token) : value;
  }

  word(word, value) {
    if (!this.text.startsWith(word, this.at)) this.fail();
    this.at += word.length;
    return value;
  }

  next() {
    this.skipSpace();
    return this.text[this.at];
  }

  skipSpace() {
    const text = this.text;
    for (;;) {
      const code = text.charCodeAt(this.at);
      if (code !== 32 && code !== 10 && code !== 13 && code !== 9) return;
      this.at++;
    }
  }

  // The core writes valid JSON: reaching here is a fault of this reader or of the text's origin.
  fail() {
    throw new SyntaxError(`tarnwick: unexpected JSON at position ${this.at}`);
  }
}

/** A value -> its JSON text, as JSON.stringify(value, null, indent) writes it, except that a
 * BigInt is written as its digits (JSON.stringify refuses it). */
export function writeJson(value, indent) {
  try {
    return JSON.stringify(value, null, indent);
  } catch (error) {
    // Only a BigInt is worth a second try; anything else (a cycle) fails the same way again.
    if (!(error instanceof TypeError)) throw error;
    return writeWithBigInts(value, indent);
  }
}

// Each BigInt is written first as a string: a marker, then its digits, and then the quoted
// marker is taken out of the text. A marker that some string or key of the value holds would
// take out more than it put in, so it is drawn again until none does.
function writeWithBigInts(value, indent) {
  for (;;) {
    const marker = `tarnwick-bigint-${Math.random().toString(36).slice(2)}:`;
    let clash = false;
    const text = JSON.stringify(value, (key, member) => {
      if (key.includes(marker)) clash = true;
      if (typeof member === 'string' || member instanceof String) {
        if (String(member).includes(marker)) clash = true;
      } else if (typeof member === 'bigint' || member instanceof BigInt) {
        return marker + member.toString();
      }
      return member;
    }, indent);
    if (!clash) return text === undefined ? text : text.replaceAll(new RegExp(`"${marker}(-?\\d+)"`, 'g'), '$1');
  }
}
