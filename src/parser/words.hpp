// The notation's own words, spelled once: block headers, the lines inside blocks, type words and
// status words. The reader, the writer, the document mapping and the Python `tool` all use these.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "parser/model.hpp"

namespace tarnwick::words {

inline constexpr std::string_view kSchemaHeader = "[SCHEMA:";  // + label + "]"
inline constexpr std::string_view kDataHeader = "[DATA]";
inline constexpr std::string_view kFunctionsHeader = "[FUNCTIONS]";
inline constexpr std::string_view kCallHeader = "[CALL]";
inline constexpr std::string_view kResultHeader = "[RESULT]";

// A line that begins with one of these opens a block, and so ends the block before it. The writer
// refuses text that would put one at the start of a line.
inline constexpr std::array<std::string_view, 5> kBlockOpenings = {kFunctionsHeader, kDataHeader, "[SCHEMA",
                                                                   kCallHeader, kResultHeader};

inline bool opens_block(std::string_view line) {
  for (std::string_view opening : kBlockOpenings) {
    if (line.starts_with(opening)) return true;
  }
  return false;
}

// Lines of a function definition: DESC[text], IN[params], OUT[params].
inline constexpr std::string_view kDescription = "DESC[";
inline constexpr std::string_view kInputs = "IN[";
inline constexpr std::string_view kOutputs = "OUT[";

// Lines of a result block after its header.
inline constexpr std::string_view kStatusHeader = "[STATUS:str]";
inline constexpr std::string_view kErrorHeader = "[ERROR:str]";
inline constexpr std::string_view kSuccess = "SUCCESS";
inline constexpr std::string_view kError = "ERROR";

// A status text given by a caller (a document member, a Python argument) is a failure in any
// letter case: reading "error" as success would hide one.
inline bool is_error_status(std::string_view status) {
  if (status.size() != kError.size()) return false;
  for (std::size_t i = 0; i < status.size(); ++i) {
    const char c = status[i];
    if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) != kError[i]) return false;
  }
  return true;
}

// Type words of the types without parameters, in DslType's order.
inline constexpr std::array<std::string_view, 4> kPlainTypes = {"int", "str", "float", "any"};

// The type a plain type word names, or nullopt for any other text.
inline std::optional<DslType> plain_type(std::string_view word) {
  if (word == kPlainTypes[0]) return DslType{Int{}};
  if (word == kPlainTypes[1]) return DslType{Str{}};
  if (word == kPlainTypes[2]) return DslType{Float{}};
  if (word == kPlainTypes[3]) return DslType{Any{}};
  return std::nullopt;
}

}  // namespace tarnwick::words
