// The C entry points: each hands its argument to one conversion and returns a malloc'ed copy of
// the output, or NULL for a NULL argument or any failure. Nothing may unwind into a C caller.
#include <cstdlib>
#include <memory>
#include <optional>
#include <type_traits>
#include <cstring>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "convert/conversions.hpp"
#include "convert/stream_conversions.hpp"
#include "convert/toolbox.hpp"
#include "tarnwick.h"

namespace {

// NULL when s holds a NUL byte: a C string would silently end there.
char* to_c_string(std::string_view s) noexcept {
  if (s.find('\0') != std::string_view::npos) return nullptr;
  // The extra byte holds the terminator, so an empty text still gets a one-byte buffer and comes
  // back as "" rather than NULL. The memory must come from malloc because tarnwick_free_string
  // releases it with free.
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
  // This check has to come first: building a string_view from a char pointer measures it up to its
  // NUL, which a NULL pointer does not allow.
  if (in == nullptr) return nullptr;
  try {
    auto out = convert(std::string_view(in));
    // The type of the output picks the overload: a std::string is copied into a new buffer, while
    // a CharBuffer gives up its own. The error of a failed conversion is dropped here; the
    // functions ending in _n report it through err.
    return out ? to_c_string(std::move(*out)) : nullptr;
  } catch (...) {  // std::bad_alloc is the only exception the core can raise
    return nullptr;
  }
}

// The codes of the header are the core's, numbered from 1 in table order.
constexpr int c_code(tarnwick::ErrorCode code) { return static_cast<int>(code) + 1; }
// These assertions tie the header's numbers to the order of the core's enum. Inserting or
// reordering an ErrorCode without changing the header then stops the build instead of giving C
// callers the wrong code.
static_assert(c_code(tarnwick::ErrorCode::UnknownType) == TARNWICK_UNKNOWN_TYPE);
static_assert(c_code(tarnwick::ErrorCode::MalformedLine) == TARNWICK_MALFORMED_LINE);
static_assert(c_code(tarnwick::ErrorCode::SchemaMismatch) == TARNWICK_SCHEMA_MISMATCH);
static_assert(c_code(tarnwick::ErrorCode::UnexpectedEof) == TARNWICK_UNEXPECTED_EOF);
static_assert(c_code(tarnwick::ErrorCode::CannotWrite) == TARNWICK_CANNOT_WRITE);
static_assert(c_code(tarnwick::ErrorCode::DocumentTooLarge) == TARNWICK_DOCUMENT_TOO_LARGE);
static_assert(c_code(tarnwick::ErrorCode::InvalidUtf8) == TARNWICK_INVALID_UTF8);
static_assert(c_code(tarnwick::ErrorCode::InvalidJson) == TARNWICK_INVALID_JSON);
static_assert(c_code(tarnwick::ErrorCode::NotOneMessage) == TARNWICK_NOT_ONE_MESSAGE);
static_assert(c_code(tarnwick::ErrorCode::ReaderClosed) == TARNWICK_READER_CLOSED);
static_assert(c_code(tarnwick::ErrorCode::BadCall) == TARNWICK_BAD_CALL);
static_assert(c_code(tarnwick::ErrorCode::BadDefinition) == TARNWICK_BAD_DEFINITION);
static_assert(c_code(tarnwick::ErrorCode::UnknownSyntax) == TARNWICK_UNKNOWN_SYNTAX);
static_assert(c_code(tarnwick::ErrorCode::NullArgument) == TARNWICK_NULL_ARGUMENT);
static_assert(c_code(tarnwick::ErrorCode::OutOfMemory) == TARNWICK_OUT_OF_MEMORY);
// The upper bound tarnwick_error_name accepts. A code added after this one needs the bound moved
// along, or its name would come out as "Error".
constexpr int kLastCode = TARNWICK_OUT_OF_MEMORY;

tarnwick::Error closed_error() { return tarnwick::Error(tarnwick::ErrorCode::ReaderClosed); }

// Copies error into err: its text cut at a character boundary to fit, NUL-terminated.
void fill(tarnwick_error* err, const tarnwick::Error& error) noexcept {
  // A caller may pass no err when the NULL result tells it enough, so every failure path can call
  // this without a check of its own.
  if (err == nullptr) return;
  err->code = c_code(error.code);
  err->line = error.line;
  err->offset = error.offset;
  const std::string_view head = tarnwick::error_code_text(error.code);
  std::size_t used = 0;
  // The code's fixed text comes first and the detail follows in the same buffer. The test on used
  // + 1 keeps one byte free for the terminator: a message of 8 bytes would take 7 of text, so
  // "abcdef" and "ghi" would become "abcdefg".
  for (const std::string_view part : {head, std::string_view(error.detail)}) {
    for (std::size_t i = 0; i < part.size() && used + 1 < sizeof err->message; ++i) err->message[used++] = part[i];
  }
  // Compares the full length with what was stored, so a text that fits exactly is not trimmed. In
  // the example above 9 > 7, which makes it a cut.
  const bool cut = head.size() + error.detail.size() > used;
  // A cut inside a UTF-8 sequence drops the sequence's start too.
  if (cut) {
    while (used > 0 && (static_cast<unsigned char>(err->message[used - 1]) & 0xC0) == 0x80) --used;
    // The loop has removed the continuation bytes, and this removes the lead byte before them. For
    // E2 82 AC cut after 82, the loop drops 82 and this line drops E2. A whole sequence ending
    // right at the cut goes too, so the text may end one character earlier than the room allows.
    if (used > 0 && static_cast<unsigned char>(err->message[used - 1]) >= 0xC0) --used;
  }
  err->message[used] = '\0';
}

// Turns a finished output into the C string, or fills err and gives NULL. A NUL byte in a
// std::string is looked for before the copy, so that a NULL from to_c_string can afterwards be
// reported as exhausted memory.
template <class Out>
char* output_or_fill(Out&& out, tarnwick_error* err) noexcept {
  if constexpr (std::is_same_v<std::decay_t<Out>, std::string>) {
    if (out.find('\0') != std::string::npos) {
      fill(err, tarnwick::Error(tarnwick::ErrorCode::CannotWrite, "the output holds a NUL byte, which a C string cannot carry"));
      return nullptr;
    }
  }
  char* c = to_c_string(std::move(out));
  if (c == nullptr) fill(err, tarnwick::Error(tarnwick::ErrorCode::OutOfMemory));
  return c;
}

// guarded for a pointer and a length, filling err on failure.
template <class Convert>
char* guarded_n(const char* in, std::size_t length, tarnwick_error* err, const char* name, Convert convert) noexcept {
  // NULL with length 0 counts as empty input, not as an error. Otherwise name, the parameter's
  // name in the C function, becomes the detail of the error.
  if (in == nullptr && length != 0) {
    fill(err, tarnwick::Error(tarnwick::ErrorCode::NullArgument, name));
    return nullptr;
  }
  try {
    // The length alone bounds the input, so it needs no terminator and may hold NUL bytes, which
    // guarded would stop at. For length 0 the pointer is not looked at.
    auto out = convert(length == 0 ? std::string_view() : std::string_view(in, length));
    if (!out) {
      fill(err, out.error());
      return nullptr;
    }
    return output_or_fill(std::move(*out), err);
  } catch (...) {  // std::bad_alloc
    fill(err, tarnwick::Error(tarnwick::ErrorCode::OutOfMemory));
    return nullptr;
  }
}

}  // namespace

// The opaque reader of the header. failed: a call returned NULL, so every later call does too,
// even where the core could still answer (after a NULL argument or an exhausted allocator).
struct tarnwick_reader {
  tarnwick::ValueFormReader stream;
  // tarnwick_reader_finish sets this after a good result too. So failed without an error means
  // that the reader was finished, not that something went wrong.
  bool failed = false;
  // Holds the first cause: once it is set, later calls leave it as it is.
  std::optional<tarnwick::Error> error;  // why it failed
};

namespace {

// Runs one step of the reader and keeps its failure state. The cause is stored in the reader
// rather than returned, and tarnwick_reader_error reads it afterwards.
template <class Step>
char* reader_step(tarnwick_reader* reader, Step step) noexcept {
  if (reader == nullptr) return nullptr;
  if (reader->failed) {
    // Reached without an error only when the reader was finished cleanly; using it again is then
    // recorded as ReaderClosed.
    if (!reader->error) reader->error = closed_error();
    return nullptr;
  }
  char* out = nullptr;
  try {
    auto json = step(reader->stream);
    if (json) {
      out = to_c_string(std::move(*json));
      if (out == nullptr) reader->error = tarnwick::Error(tarnwick::ErrorCode::OutOfMemory);
    } else {
      reader->error = json.error();
    }
  } catch (...) {  // std::bad_alloc; the reader's state is then unknown
    reader->error = tarnwick::Error(tarnwick::ErrorCode::OutOfMemory);
  }
  // Every way of ending without output meets here, so a step that returned NULL cannot be followed
  // by one that reads on.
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
  // guarded looks only at the catalogue, so the second pointer is checked before the lambda
  // captures it.
  if (reply == nullptr) return nullptr;
  return guarded(catalogue, [reply](std::string_view tools) { return tarnwick::check_calls_json(tools, reply); });
}

char* tarnwick_read_answers(const char* text) {
  return guarded(text, [](std::string_view answers) { return tarnwick::answers_json(answers); });
}

char* tarnwick_grammar(const char* catalogue, const char* syntax) {
  if (syntax == nullptr) return nullptr;
  return guarded(catalogue, [syntax](std::string_view tools) {
    return tarnwick::catalogue_to_grammar(tools, syntax, false, false);
  });
}

char* tarnwick_catalogue(const char* definitions_json) {
  return guarded(definitions_json, tarnwick::definitions_to_catalogue);
}

// Pairs with the malloc in to_c_string. NULL is accepted and does nothing, so a caller can pass on
// a failed result unchecked.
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
    if (reader != nullptr) {
      // A missing piece ends the reader for good; otherwise the next piece would be read as if it
      // followed directly on the last one.
      reader->failed = true;
      if (!reader->error) reader->error = tarnwick::Error(tarnwick::ErrorCode::NullArgument, "bytes");
    }
    return nullptr;
  }
  return reader_step(reader, [&](tarnwick::ValueFormReader& stream) {
    return stream.feed(length == 0 ? std::string_view() : std::string_view(bytes, length));
  });
}

char* tarnwick_reader_finish(tarnwick_reader* reader) {
  char* out = reader_step(reader, [](tarnwick::ValueFormReader& stream) { return stream.finish(); });
  // Must come after the step: with failed set earlier, reader_step would refuse the finish itself.
  // The error stays empty after a good finish, so tarnwick_reader_error still gives 0 until the
  // reader is used again.
  if (reader != nullptr) reader->failed = true;  // finished: nothing more is read
  return out;
}

// Strings already returned have buffers of their own and stay valid; each still needs
// tarnwick_free_string.
void tarnwick_reader_free(tarnwick_reader* reader) { delete reader; }

// The result is static text and must not be passed to tarnwick_free_string.
const char* tarnwick_error_name(int code) {
  // The range is checked before the cast, since the name is looked up by the enum value: code 1
  // becomes value 0, and 0 or a negative code has no entry.
  if (code < 1 || code > kLastCode) return "Error";
  return tarnwick::error_code_name(static_cast<tarnwick::ErrorCode>(code - 1)).data();  // literals: NUL-terminated
}

// In this family err is written only when the result is NULL. A success leaves its old content, so
// callers should look at the result first.
char* tarnwick_parse_n(const char* text, size_t length, tarnwick_error* err) {
  return guarded_n(text, length, err, "text", tarnwick::notation_to_value_form);
}

char* tarnwick_serialize_n(const char* json, size_t length, tarnwick_error* err) {
  return guarded_n(json, length, err, "json", tarnwick::value_form_to_notation);
}

char* tarnwick_to_json_n(const char* text, size_t length, tarnwick_error* err) {
  return guarded_n(text, length, err, "text", tarnwick::notation_to_document);
}

char* tarnwick_from_json_n(const char* json, size_t length, tarnwick_error* err) {
  return guarded_n(json, length, err, "json", [](std::string_view in) { return tarnwick::document_to_notation(in); });
}

char* tarnwick_check_calls_n(const char* catalogue, size_t catalogue_length, const char* reply, size_t reply_length,
                             tarnwick_error* err) {
  // Checked before the catalogue, so when both are missing err names "reply".
  if (reply == nullptr && reply_length != 0) {
    fill(err, tarnwick::Error(tarnwick::ErrorCode::NullArgument, "reply"));
    return nullptr;
  }
  const std::string_view replied = reply_length == 0 ? std::string_view() : std::string_view(reply, reply_length);
  return guarded_n(catalogue, catalogue_length, err, "catalogue",
                   [replied](std::string_view tools) { return tarnwick::check_calls_json(tools, replied); });
}

char* tarnwick_read_answers_n(const char* text, size_t length, tarnwick_error* err) {
  return guarded_n(text, length, err, "text", [](std::string_view answers) { return tarnwick::answers_json(answers); });
}

char* tarnwick_grammar_n(const char* catalogue, size_t length, const char* syntax, tarnwick_error* err) {
  // The syntax name has no length parameter: it is read as a NUL-terminated string even though the
  // catalogue is not.
  if (syntax == nullptr) {
    fill(err, tarnwick::Error(tarnwick::ErrorCode::NullArgument, "syntax"));
    return nullptr;
  }
  return guarded_n(catalogue, length, err, "catalogue", [syntax](std::string_view tools) {
    return tarnwick::catalogue_to_grammar(tools, syntax, false, false);
  });
}

char* tarnwick_catalogue_n(const char* definitions_json, size_t length, tarnwick_error* err) {
  return guarded_n(definitions_json, length, err, "definitions_json", tarnwick::definitions_to_catalogue);
}

int tarnwick_reader_error(const tarnwick_reader* reader, tarnwick_error* err) {
  // Gives 0 and leaves err untouched when there is nothing to report. Reading the error does not
  // clear it, so asking again gives the same answer.
  if (reader == nullptr || !reader->error) return 0;
  fill(err, *reader->error);
  return 1;
}

}  // extern "C"

// MARK: - Toolbox

struct tarnwick_toolbox {
  // The functions below use this without a null check, because the struct is made only from a
  // successful from_definitions.
  std::shared_ptr<const tarnwick::Toolbox> box;
};

// closed: finished, or its state unknown after an exhausted allocator. A stream that met a fault
// of the reply gives that fault again by itself.
struct tarnwick_call_stream {
  std::unique_ptr<tarnwick::CallStream> stream;
  // An error that feed returns for the reply leaves this false, so later calls still reach the
  // stream; in tarnwick_reader any failure shuts the reader.
  bool closed = false;
};

namespace {

// A string the toolbox already holds, copied out.
char* copied(const tarnwick_toolbox* box, const std::string& (tarnwick::Toolbox::*field)() const) noexcept {
  if (box == nullptr) return nullptr;
  // The getter returns a reference to the held string, so the only allocation is the malloc in
  // to_c_string, which reports failure as NULL instead of throwing.
  return to_c_string(((*box->box).*field)());
}

// The outcomes of a reply (or a piece of one) as JSON, or NULL with err.
char* outcomes_or_fill(tarnwick::Expected<std::vector<tarnwick::CallOutcome>, tarnwick::Error>&& outcomes,
                       tarnwick_error* err) {
  // This function is not noexcept, and writing the JSON may allocate, so callers must keep the
  // call inside their own try block.
  if (!outcomes) {
    fill(err, outcomes.error());
    return nullptr;
  }
  return output_or_fill(tarnwick::call_outcomes_json(*outcomes), err);
}

}  // namespace

extern "C" {

tarnwick_toolbox* tarnwick_toolbox_new(const char* definitions, size_t length, tarnwick_error* err) {
  if (definitions == nullptr && length != 0) {
    fill(err, tarnwick::Error(tarnwick::ErrorCode::NullArgument, "definitions"));
    return nullptr;
  }
  try {
    auto box = tarnwick::Toolbox::from_definitions(length == 0 ? std::string_view() : std::string_view(definitions, length));
    if (!box) {
      fill(err, box.error());
      return nullptr;
    }
    return new tarnwick_toolbox{std::move(*box)};
  } catch (...) {
    fill(err, tarnwick::Error(tarnwick::ErrorCode::OutOfMemory));
    return nullptr;
  }
}

// Gives up this handle's share only; the Toolbox itself goes when its last shared_ptr does.
void tarnwick_toolbox_free(tarnwick_toolbox* box) { delete box; }

char* tarnwick_toolbox_catalogue(const tarnwick_toolbox* box) { return copied(box, &tarnwick::Toolbox::catalogue); }

char* tarnwick_toolbox_definitions(const tarnwick_toolbox* box) {
  return copied(box, &tarnwick::Toolbox::definitions);
}

char* tarnwick_toolbox_instructions(const tarnwick_toolbox* box) {
  if (box == nullptr) return nullptr;
  try {
    // Without an err parameter, an exception and a failed copy look the same to the caller: NULL.
    return to_c_string(box->box->instructions());
  } catch (...) {
    return nullptr;
  }
}

char* tarnwick_toolbox_grammar(const tarnwick_toolbox* box, const char* syntax, int prose, tarnwick_error* err) {
  if (box == nullptr || syntax == nullptr) {
    fill(err, tarnwick::Error(tarnwick::ErrorCode::NullArgument, box == nullptr ? "box" : "syntax"));
    return nullptr;
  }
  // Here the syntax name is the input that guarded_n converts, which brings its error handling
  // along. strlen relies on the NULL check above.
  return guarded_n(syntax, std::strlen(syntax), err, "syntax",
                   [&](std::string_view name) { return box->box->grammar(name, prose != 0); });
}

char* tarnwick_toolbox_calls(const tarnwick_toolbox* box, const char* reply, size_t length, tarnwick_error* err) {
  if (box == nullptr) {
    fill(err, tarnwick::Error(tarnwick::ErrorCode::NullArgument, "box"));
    return nullptr;
  }
  if (reply == nullptr && length != 0) {
    fill(err, tarnwick::Error(tarnwick::ErrorCode::NullArgument, "reply"));
    return nullptr;
  }
  try {
    // The core gives a list of outcomes here, not a text, so guarded_n does not fit, and its
    // argument check and catch are repeated around outcomes_or_fill.
    return outcomes_or_fill(box->box->calls(length == 0 ? std::string_view() : std::string_view(reply, length)), err);
  } catch (...) {
    fill(err, tarnwick::Error(tarnwick::ErrorCode::OutOfMemory));
    return nullptr;
  }
}

char* tarnwick_toolbox_answer(const tarnwick_toolbox* box, const char* function, const char* value_json, size_t length,
                              tarnwick_error* err) {
  if (box == nullptr || function == nullptr) {
    fill(err, tarnwick::Error(tarnwick::ErrorCode::NullArgument, box == nullptr ? "box" : "function"));
    return nullptr;
  }
  return guarded_n(value_json, length, err, "value_json", [&](std::string_view value) {
    // Made anew for each call, so no count carries over from one answer to the next.
    tarnwick::RowCounters counters;
    return box->box->answer(function, value, counters);
  });
}

char* tarnwick_toolbox_answers(const tarnwick_toolbox* box, const char* results_json, size_t length, tarnwick_error* err) {
  if (box == nullptr) {
    fill(err, tarnwick::Error(tarnwick::ErrorCode::NullArgument, "box"));
    return nullptr;
  }
  return guarded_n(results_json, length, err, "results_json",
                   [&](std::string_view results) { return box->box->answers(results); });
}

char* tarnwick_toolbox_error_answer(const tarnwick_toolbox* box, const char* function, const char* message) {
  // function is left out of the check because it is not used; NULL is accepted for it.
  if (box == nullptr || message == nullptr) return nullptr;
  (void)function;  // the block names no function
  try {
    return to_c_string(tarnwick::error_answer(message));
  } catch (...) {
    return nullptr;
  }
}

tarnwick_call_stream* tarnwick_toolbox_stream(const tarnwick_toolbox* box) {
  if (box == nullptr) return nullptr;
  try {
    return new tarnwick_call_stream{box->box->stream()};
  } catch (...) {
    return nullptr;
  }
}

char* tarnwick_call_stream_feed(tarnwick_call_stream* stream, const char* bytes, size_t length, tarnwick_error* err) {
  // Unlike in tarnwick_reader_feed, a missing argument does not close the stream: the call has no
  // effect on it, and the piece can be fed again.
  if (stream == nullptr || (bytes == nullptr && length != 0)) {
    fill(err, tarnwick::Error(tarnwick::ErrorCode::NullArgument, stream == nullptr ? "stream" : "bytes"));
    return nullptr;
  }
  if (stream->closed) {
    fill(err, closed_error());
    return nullptr;
  }
  try {
    return outcomes_or_fill(stream->stream->feed(length == 0 ? std::string_view() : std::string_view(bytes, length)),
                            err);
  } catch (...) {
    // The exception may have come halfway through the piece, so feeding more could build on a
    // half-updated state.
    stream->closed = true;
    fill(err, tarnwick::Error(tarnwick::ErrorCode::OutOfMemory));
    return nullptr;
  }
}

char* tarnwick_call_stream_finish(tarnwick_call_stream* stream, tarnwick_error* err) {
  if (stream == nullptr) {
    fill(err, tarnwick::Error(tarnwick::ErrorCode::NullArgument, "stream"));
    return nullptr;
  }
  if (stream->closed) {
    fill(err, closed_error());
    return nullptr;
  }
  // Set before the call, so the stream stays closed even when finish throws. The check above has
  // already run, so this does not block the finish itself.
  stream->closed = true;  // finished: nothing more is read
  try {
    return outcomes_or_fill(stream->stream->finish(), err);
  } catch (...) {
    fill(err, tarnwick::Error(tarnwick::ErrorCode::OutOfMemory));
    return nullptr;
  }
}

void tarnwick_call_stream_free(tarnwick_call_stream* stream) { delete stream; }

}  // extern "C"
