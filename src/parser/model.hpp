// The message model: plain value types for the five kinds of block and everything inside them.
// No behaviour beyond construction, copying, equality and the type word of a DslType.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tarnwick {

struct Int {
  bool operator==(const Int&) const = default;
};
struct Str {
  bool operator==(const Str&) const = default;
};
struct Float {
  bool operator==(const Float&) const = default;
};
struct Any {
  bool operator==(const Any&) const = default;
};
struct Reference {
  std::string label;
  std::string field;
  bool operator==(const Reference&) const = default;
};

// Alternatives in their fixed order: Int, Str, Float, Any, Reference.
using DslType = std::variant<Int, Str, Float, Any, Reference>;

// "int", "str", "float", "any", or "@" + label + "." + field, nothing escaped.
std::string type_word(const DslType& type);
void append_type_word(std::string& out, const DslType& type);

enum class ResultStatus : std::uint8_t { Success, Error };

using Record = std::vector<std::string>;
// A record read in place: its cells point into the text it was read from or into storage kept
// beside the messages (see parser/message_views.hpp), and live as long as those.
using RecordView = std::span<const std::string_view>;

struct SchemaField {
  std::string name;
  DslType field_type;
  bool operator==(const SchemaField&) const = default;
};

struct SchemaBlock {
  std::int32_t id = 0;
  std::string label;
  std::vector<SchemaField> fields;
  bool operator==(const SchemaBlock&) const = default;
};

// Data and Result blocks hold their records as R: owned (Record) or read in place (RecordView).
template <class R>
struct BasicDataBlock {
  std::optional<std::string> schema_label;
  std::vector<R> records;
  bool operator==(const BasicDataBlock&) const = default;
};
using DataBlock = BasicDataBlock<Record>;

struct FunctionParam {
  std::string name;
  DslType param_type;
  bool required = false;
  bool operator==(const FunctionParam&) const = default;
};

struct FunctionDef {
  std::string name;
  std::string description;
  std::vector<FunctionParam> inputs;
  std::vector<FunctionParam> outputs;
  bool operator==(const FunctionDef&) const = default;
};

struct FunctionsBlock {
  std::vector<FunctionDef> functions;
  bool operator==(const FunctionsBlock&) const = default;
};

struct CallBlock {
  std::string function_name;
  std::vector<std::pair<std::string, std::string>> arguments;
  bool operator==(const CallBlock&) const = default;
};

template <class R>
struct BasicResultBlock {
  std::vector<FunctionParam> output_schema;
  std::vector<R> records;
  ResultStatus status = ResultStatus::Success;
  std::optional<std::string> error_message;
  bool operator==(const BasicResultBlock&) const = default;
};
using ResultBlock = BasicResultBlock<Record>;

// Alternatives in their fixed order: Schema, Data, Functions, Call, Result.
template <class R>
using BasicMessage = std::variant<SchemaBlock, BasicDataBlock<R>, FunctionsBlock, CallBlock, BasicResultBlock<R>>;
using AgentMessage = BasicMessage<Record>;
using MessageView = BasicMessage<RecordView>;

}  // namespace tarnwick
