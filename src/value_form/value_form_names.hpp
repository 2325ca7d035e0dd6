// The value form's names, spelled once for the C++ value form and the Python conversion: the
// message, type and status names, and the members of each record type in the order written.
// Every name is a string literal, so data() is NUL-terminated and has a stable address.
#pragma once

#include <array>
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

}  // namespace tarnwick::value_form
