// The catalogue that calls are checked against: each tool's inputs with the type its arguments are
// read as, and the schemas that reference inputs name. Made from notation (the types of its
// Functions blocks); a face may refine a parameter's type beyond what the notation can say.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calls/schema_check.hpp"
#include "json_text/json_value.hpp"
#include "parser/model.hpp"

namespace tarnwick {

// How an argument's text is read. The first five follow the notation's types; the rest are
// refinements a face supplies (a Python annotation, later a JSON schema).
enum class ArgKind : std::uint8_t {
  Int,     // optional sign and digits, within signed 64 bits
  Float,   // a JSON number, a leading "+" allowed; never nan or inf
  Str,     // the text as it is
  Any,     // the text as it is
  Record,  // a row of `label` in the reply's Data blocks, by its first cell, or a JSON object
  Bool,    // true or false in any letter case, 1 or 0
  Array,   // JSON array text
  Object,  // JSON object text
};

// Whether arguments of this kind are read as text: Str and Any.
constexpr bool is_text_kind(ArgKind kind) { return kind == ArgKind::Str || kind == ArgKind::Any; }

// One allowed value of an argument (a JSON schema's enum): the text an argument must equal, and
// the value it then stands for.
struct Choice {
  std::string text;  // a string value as it is, any other value as its JSON text
  JsonValue value;
  bool operator==(const Choice&) const = default;
};

struct ArgType {
  ArgKind kind = ArgKind::Str;
  std::string label;      // Record only
  bool nullable = false;  // "null", "None", or (for all but Str and Any) an empty text give null
  // When not empty, the (trimmed) text must equal one of these texts, and the argument is that
  // choice's value whatever the kind. In the order given, each text once; by_text orders their
  // indexes by text, so a long list is searched, not scanned.
  std::vector<Choice> choices;
  std::vector<std::uint32_t> by_text;
  // A JSON schema the typed value must fit, nested values included (a tool made from one).
  ValueCheck check;
  bool operator==(const ArgType&) const = default;
};

// Sets type.choices (of equal texts the first is kept) and their index.
void set_choices(ArgType& type, std::vector<Choice> choices);

// The choice whose text is text, or nullptr.
const Choice* find_choice(const ArgType& type, std::string_view text);

ArgType arg_type_of(const DslType& type);

// A refinement word: "int", "float", "str", "any", "bool", "array", "object" or "@Label", each
// optionally followed by "?" for nullable. nullopt for anything else.
std::optional<ArgType> read_arg_type(std::string_view word);

struct ParamSpec {
  std::string name;
  ArgType type;
  bool required = false;
};

struct ToolSpec {
  std::string name;
  std::vector<ParamSpec> params;
  bool takes_other_arguments = false;  // arguments that name no input are accepted, as str
  // The input schema as a whole, when it says more than its properties do (a bound on the
  // arguments, members that depend on others, alternatives...): the arguments, gathered into one
  // object, must fit it too.
  ValueCheck whole;
};

struct Catalogue {
  std::vector<ToolSpec> tools;  // of two tools with one name, the first is called
  std::vector<SchemaBlock> schemas;
};

// Every function of every Functions block, its inputs typed by their notation types, and every
// Schema block.
Catalogue catalogue_from_messages(std::vector<AgentMessage> messages);

}  // namespace tarnwick
