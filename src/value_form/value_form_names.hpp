// The value form's names, spelled once for the C++ value form and the Python conversion: the
// message, type and status names, and the members of each record type in the order written.
// Every name is a string literal, so data() is NUL-terminated and has a stable address. The JSON
// writers append the pieces spelled below from these names, made at compile time.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string_view>

namespace tarnwick::value_form {

inline constexpr std::array<std::string_view, 5> kMessageNames = {"Schema", "Data", "Functions", "Call",
                                                                  "Result"};  // AgentMessage's order
inline constexpr std::array<std::string_view, 5> kTypeNames = {"Int", "Str", "Float", "Any",
                                                               "Reference"};  // DslType's order
inline constexpr std::array<std::string_view, 2> kStatusNames = {"Success", "Error"};  // ResultStatus's order

inline constexpr std::array<std::string_view, 2> kSchemaFieldKeys = {"name", "field_type"};
inline constexpr std::array<std::string_view, 3> kParamKeys = {"name", "param_type", "required"};
inline constexpr std::array<std::string_view, 4> kFunctionKeys = {"name", "description", "inputs", "outputs"};
inline constexpr std::array<std::string_view, 3> kSchemaBlockKeys = {"id", "label", "fields"};
inline constexpr std::array<std::string_view, 2> kDataBlockKeys = {"schema_label", "records"};
inline constexpr std::array<std::string_view, 1> kFunctionsBlockKeys = {"functions"};
inline constexpr std::array<std::string_view, 2> kCallBlockKeys = {"function_name", "arguments"};
inline constexpr std::array<std::string_view, 4> kResultBlockKeys = {"output_schema", "records", "status",
                                                                     "error_message"};
// Members that may be absent or null (an optional text), as bits by position.
inline constexpr unsigned kDataBlockOptional = 0b01;
inline constexpr unsigned kResultBlockOptional = 0b1000;

// JSON pieces spelled from the names at compile time: one literal to append, as if written by hand.
template <std::size_t N>
struct Spelled {
  std::array<char, N> chars{};
  constexpr operator std::string_view() const { return {chars.data(), N}; }
};

template <std::size_t N>
constexpr Spelled<N> spell(std::initializer_list<std::string_view> parts) {
  Spelled<N> out;
  std::size_t at = 0;
  for (std::string_view part : parts) {
    for (char c : part) out.chars[at++] = c;
  }
  return out;
}

// `{"key":` before a record's first member, `,"key":` before the others.
template <const auto& Keys, std::size_t I>
inline constexpr auto kMember = spell<Keys[I].size() + 4>({I == 0 ? "{\"" : ",\"", Keys[I], "\":"});

// `{"Message":{"key":`: a message and its first member.
template <std::size_t Message, const auto& Keys>
inline constexpr auto kMessageOpening =
    spell<kMessageNames[Message].size() + Keys[0].size() + 8>({"{\"", kMessageNames[Message], "\":{\"", Keys[0], "\":"});

// `"Name"`: a type or status name as a JSON string.
template <const auto& Names, std::size_t I>
inline constexpr auto kQuoted = spell<Names[I].size() + 2>({"\"", Names[I], "\""});

}  // namespace tarnwick::value_form
