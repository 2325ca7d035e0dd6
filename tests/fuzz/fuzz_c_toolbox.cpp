// The C toolbox on any definitions and any reply: the definitions give a toolbox or NULL; a
// toolbox's calls are NULL only with an error filled in, otherwise JSON the library's reader takes
// with one entry per call; the reply fed to a stream in pieces gives the same entries, or the same
// error; an answer from any JSON text is NULL with an error or a text. Input
// "DEFINITIONS\n=====\nREPLY" brings its own definitions; otherwise a fixed set that holds every
// kind of check.
#include <algorithm>
#include <string>
#include <vector>

#include "fuzz_checks.h"
#include "json_text/json_reader.hpp"
#include "json_text/json_writer.hpp"

namespace {

constexpr std::string_view kDefinitions = R"([
 {"name":"book","inputSchema":{"type":"object","properties":{
  "room":{"type":"string","pattern":"^[A-Z][0-9]+$","maxLength":6},"size":{"enum":["S","M",1,null]},
  "nights":{"type":"integer","minimum":1,"multipleOf":2},"guests":{"type":"array","items":{"$ref":"#/$defs/g"},"uniqueItems":true},
  "when":{"anyOf":[{"type":"string","format":"date"},{"type":"null"}]},"note":{"not":{"const":"x"}},"any":{}},
  "required":["room"],"$defs":{"g":{"type":"object","properties":{"name":{"type":"string"},"kids":{"type":"array","items":{"$ref":"#/$defs/g"}}},"required":["name"]}}},
  "outputSchema":{"type":"object","properties":{"ok":{"type":"boolean"},"room":{"type":"object","properties":{"floor":{}}}}}},
 {"name":"ping","parameters":{"type":"object","properties":{},"additionalProperties":{"type":"integer"}}}
])";

constexpr std::string_view kSeparator = "\n=====\n";

// The entries of {"calls":[...]} as their JSON texts, or the error's text.
std::vector<std::string> entries(char* json, const tarnwick_error& err) {
  if (json == nullptr) {
    FUZZ_CHECK(err.code != 0);
    return {std::string("error: ") + err.message};
  }
  const std::string text(json);
  tarnwick_free_string(json);
  const auto value = tarnwick::read_json(text);
  FUZZ_CHECK(value);
  const auto* calls = value->as_object() != nullptr ? value->as_object()->find("calls") : nullptr;
  FUZZ_CHECK(calls != nullptr && calls->as_array() != nullptr);
  std::vector<std::string> out;
  for (const auto& entry : *calls->as_array()) out.push_back(tarnwick::write_json(entry));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::bytes_of(data, size);
  std::string_view definitions = kDefinitions;
  std::string_view reply = input;
  if (const std::size_t cut = input.find(kSeparator); cut != std::string_view::npos) {
    definitions = input.substr(0, cut);
    reply = input.substr(cut + kSeparator.size());
  }
  tarnwick_error err{};
  tarnwick_toolbox* box = tarnwick_toolbox_new(definitions.data(), definitions.size(), &err);
  if (box == nullptr) {
    FUZZ_CHECK(err.code != 0);
    return 0;
  }
  for (char* text : {tarnwick_toolbox_catalogue(box), tarnwick_toolbox_instructions(box), tarnwick_toolbox_definitions(box)}) {
    FUZZ_CHECK(fuzz::take_c_result(text));
  }

  err = {};
  const std::vector<std::string> whole = entries(tarnwick_toolbox_calls(box, reply.data(), reply.size(), &err), err);

  tarnwick_call_stream* stream = tarnwick_toolbox_stream(box);
  const std::size_t piece = 1 + size % 11;
  std::vector<std::string> pieces;
  bool failed = false;
  for (std::size_t at = 0; at < reply.size() && !failed; at += piece) {
    err = {};
    char* json = tarnwick_call_stream_feed(stream, reply.data() + at, std::min(piece, reply.size() - at), &err);
    failed = json == nullptr;
    for (std::string& entry : entries(json, err)) pieces.push_back(std::move(entry));
  }
  if (!failed) {
    err = {};
    for (std::string& entry : entries(tarnwick_call_stream_finish(stream, &err), err)) pieces.push_back(std::move(entry));
  }
  tarnwick_call_stream_free(stream);
  // A stream may hand out calls before a later line refuses the reply, and it meets the faults in
  // the order the bytes arrive (a malformed line before a later byte that is not UTF-8): a reply
  // refused whole is refused in pieces too.
  if (whole.size() == 1 && whole.front().starts_with("error: ")) {
    FUZZ_CHECK(!pieces.empty() && pieces.back().starts_with("error: "));
  } else {
    FUZZ_CHECK(pieces == whole);
  }

  // The reply as a tool's value: an answer or an error, never a crash.
  for (const char* function : {"book", "ping"}) {
    err = {};
    const auto answer = fuzz::take_c_result(tarnwick_toolbox_answer(box, function, reply.data(), reply.size(), &err));
    FUZZ_CHECK(answer || err.code != 0);
  }
  FUZZ_CHECK(fuzz::take_c_result(tarnwick_toolbox_error_answer(box, "book", fuzz::c_string_of(data, size).c_str())));
  tarnwick_toolbox_free(box);
  return 0;
}
