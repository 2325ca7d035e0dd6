// Compiling a tool's JSON schemas, once, into the graph that checks its arguments
// (schema_check.hpp) and that the grammar and the catalogue read.
#pragma once

#include <memory>
#include <string_view>

#include "calls/schema_check.hpp"
#include "json_text/ordered_json.hpp"

namespace tarnwick {

// Compiles the schemas of one tool; root is the tool's input schema, where "$ref" points.
class SchemaCompiler {
 public:
  explicit SchemaCompiler(const OrderedJson* root);
  ~SchemaCompiler();
  SchemaCompiler(const SchemaCompiler&) = delete;
  SchemaCompiler& operator=(const SchemaCompiler&) = delete;

  // schema must outlive the compiler; each JSON node is compiled once however often it is met.
  ValueCheck compile(const OrderedJson& schema);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Whether a schema keyword says something about a value; every other member of a schema is an
// annotation (or a word no draft knows, which the drafts ignore too).
bool is_schema_assertion(std::string_view key);

// The one alternative of an "anyOf" or "oneOf" array that is not the null schema, or nullptr when
// there are several (or none); nullable is set when one of them is the null schema.
const OrderedJson* sole_alternative(const OrderedJson& alternatives, bool& nullable);

}  // namespace tarnwick
