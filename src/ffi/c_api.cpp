// The C entry points: each hands its argument to one conversion and returns a malloc'ed copy of
// the output, or NULL for a NULL argument or any failure. Nothing may unwind into a C caller.
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "convert/conversions.hpp"
#include "convert/stream_conversions.hpp"
#include "tarnwick.h"

namespace {

// NULL when s holds a NUL byte: a C string would silently end there.
char* to_c_string(std::string_view s) noexcept {
  if (s.find('\0') != std::string_view::npos) return nullptr;
  auto* out = static_cast<char*>(std::malloc(s.size() + 1));
  if (out != nullptr) {
    std::memcpy(out, s.data(), s.size());
    out[s.size()] = '\0';
  }
  return out;
}

// JSON text escapes every control byte, so a buffer of it never holds a NUL: hand it over as is.
char* to_c_string(tarnwick::CharBuffer&& json) { return json.release_c_string(); }

// convert: string_view -> Expected<std::string or CharBuffer, Error>.
template <class Convert>
char* guarded(const char* in, Convert convert) noexcept {
  if (in == nullptr) return nullptr;
  try {
    auto out = convert(std::string_view(in));
    return out ? to_c_string(std::move(*out)) : nullptr;
  } catch (...) {  // std::bad_alloc is the only exception the core can raise
    return nullptr;
  }
}

}  // namespace

// The opaque reader of the header. failed: a call returned NULL, so every later call does too,
// even where the core could still answer (after a NULL argument or an exhausted allocator).
struct tarnwick_reader {
  tarnwick::ValueFormReader stream;
  bool failed = false;
};

namespace {

template <class Step>
char* reader_step(tarnwick_reader* reader, Step step) noexcept {
  if (reader == nullptr || reader->failed) return nullptr;
  char* out = nullptr;
  try {
    auto json = step(reader->stream);
    if (json) out = to_c_string(std::move(*json));
  } catch (...) {  // std::bad_alloc; the reader's state is then unknown
  }
  if (out == nullptr) reader->failed = true;
  return out;
}

}  // namespace

extern "C" {

char* tarnwick_parse(const char* text) { return guarded(text, tarnwick::notation_to_value_form); }

char* tarnwick_serialize(const char* json) { return guarded(json, tarnwick::value_form_to_notation); }

char* tarnwick_to_json(const char* text) { return guarded(text, tarnwick::notation_to_document); }

char* tarnwick_from_json(const char* json) {
  return guarded(json, [](std::string_view in) { return tarnwick::document_to_notation(in); });
}

char* tarnwick_check_calls(const char* catalogue, const char* reply) {
  if (reply == nullptr) return nullptr;
  return guarded(catalogue, [reply](std::string_view tools) { return tarnwick::check_calls_json(tools, reply); });
}

char* tarnwick_grammar(const char* catalogue, const char* syntax) {
  if (syntax == nullptr) return nullptr;
  return guarded(catalogue, [syntax](std::string_view tools) {
    return tarnwick::catalogue_to_grammar(tools, syntax, false, false);
  });
}

void tarnwick_free_string(char* s) { std::free(s); }

tarnwick_reader* tarnwick_reader_new(void) {
  try {
    return new tarnwick_reader;
  } catch (...) {
    return nullptr;
  }
}

char* tarnwick_reader_feed(tarnwick_reader* reader, const char* bytes, size_t length) {
  if (bytes == nullptr && length != 0) {
    if (reader != nullptr) reader->failed = true;
    return nullptr;
  }
  return reader_step(reader, [&](tarnwick::ValueFormReader& stream) {
    return stream.feed(length == 0 ? std::string_view() : std::string_view(bytes, length));
  });
}

char* tarnwick_reader_finish(tarnwick_reader* reader) {
  char* out = reader_step(reader, [](tarnwick::ValueFormReader& stream) { return stream.finish(); });
  if (reader != nullptr) reader->failed = true;  // finished: nothing more is read
  return out;
}

void tarnwick_reader_free(tarnwick_reader* reader) { delete reader; }

}  // extern "C"
