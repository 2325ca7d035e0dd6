// The C entry points: check the argument, run the core, hand back a malloc'ed copy or NULL.
// Nothing may unwind into a C caller, so every export goes through guarded_raw().
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "calls/check_calls.hpp"
#include "json/document_export.hpp"
#include "json/document_import.hpp"
#include "json_text/json_reader.hpp"
#include "json_text/json_writer.hpp"
#include "parser/reader.hpp"
#include "base/unicode.hpp"
#include "parser/value_form.hpp"
#include "parser/writer.hpp"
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

// op: string_view -> char* (malloc'ed, NUL-terminated) or nullptr for any failure.
template <class Op>
char* guarded_raw(const char* in, Op op) noexcept {
  if (in == nullptr) return nullptr;
  try {
    const std::string_view text(in);
    if (!tarnwick::is_valid_utf8(text)) return nullptr;
    return op(text);
  } catch (...) {  // std::bad_alloc is the only exception the core can raise
    return nullptr;
  }
}

// op: string_view -> std::optional<std::string>; nullopt for any failure.
template <class Op>
char* guarded(const char* in, Op op) noexcept {
  return guarded_raw(in, [&](std::string_view text) -> char* {
    const std::optional<std::string> result = op(text);
    return result ? to_c_string(*result) : nullptr;
  });
}

// The value form escapes every control byte, so its text never holds a NUL: hand it over as is.
char* parse_to_value_form(const char* in) noexcept {
  return guarded_raw(in, [](std::string_view text) -> char* {
    auto json = tarnwick::notation_to_json_text(text);
    return json ? json.value().release_c_string() : nullptr;
  });
}

std::optional<std::string> serialize_value_form(std::string_view json) {
  const auto message = tarnwick::message_from_json_text(json);
  if (!message) return std::nullopt;
  auto text = tarnwick::serialize_message(*message);
  if (!text) return std::nullopt;
  return std::move(text).value();
}

// JSON text escapes every control byte, so it never holds a NUL: hand it over as is.
char* notation_to_document(const char* in) noexcept {
  return guarded_raw(in, [](std::string_view text) -> char* {
    auto messages = tarnwick::parse_messages(text);
    if (!messages) return nullptr;
    auto document = tarnwick::messages_to_document_text(messages.value(), text.size() * 2);
    return document ? document.value().release_c_string() : nullptr;
  });
}

std::optional<std::string> notation_of_document(std::string_view json) {
  const auto document = tarnwick::read_json(json);
  if (!document) return std::nullopt;
  auto text = tarnwick::document_to_notation(*document);
  if (!text) return std::nullopt;
  return std::move(text).value();
}

// Both texts pass the same guard; only a catalogue that does not read gives NULL, since every
// fault of the reply is an answer for the agent.
char* check_calls_of(const char* catalogue, const char* reply) noexcept {
  return guarded_raw(catalogue, [&](std::string_view catalogue_text) -> char* {
    return guarded_raw(reply, [&](std::string_view reply_text) -> char* {
      auto messages = tarnwick::parse_messages(catalogue_text);
      if (!messages) return nullptr;
      const tarnwick::Catalogue tools = tarnwick::catalogue_from_messages(std::move(messages).value());
      return to_c_string(tarnwick::calls_json_text(tarnwick::check_calls(tools, reply_text)));
    });
  });
}

}  // namespace

extern "C" {

char* tarnwick_parse(const char* text) { return parse_to_value_form(text); }

char* tarnwick_serialize(const char* json) { return guarded(json, serialize_value_form); }

char* tarnwick_to_json(const char* text) { return notation_to_document(text); }

char* tarnwick_from_json(const char* json) { return guarded(json, notation_of_document); }

char* tarnwick_check_calls(const char* catalogue, const char* reply) { return check_calls_of(catalogue, reply); }

void tarnwick_free_string(char* s) { std::free(s); }

}  // extern "C"
