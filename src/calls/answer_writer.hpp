// A tool's answer written as a Result block from the value it returned (JSON), so that reading the
// answer back gives that value: a text in its lossless form, an object or array as compact JSON in
// one cell, null as an empty cell, a value under a reference output as a numbered row of its
// schema's Data block (written before the Result). The rules every face's Toolbox answers by.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.hpp"
#include "base/expected.hpp"
#include "json_text/ordered_json.hpp"
#include "parser/model.hpp"

namespace tarnwick {

// The next identifier of each schema's nested rows: the answers to one reply go on numbering
// where the one before stopped.
using RowCounters = std::unordered_map<std::string, std::int64_t>;

struct AnswerShape {
  const std::vector<FunctionParam>* outputs;   // the tool's outputs, in order
  const std::vector<SchemaBlock>* schemas;     // the blocks its references name
  // No output schema: the one output result:any holds the whole value (an array, one row per item).
  bool whole_result = false;
};

// The answer's text, an empty line after it. A row the writer cannot write, references nested
// past 100 levels, a schema not found, or a text passing max(64 MiB, a bound linear in value_size)
// fail (CannotWrite, DocumentTooLarge); counters then keep what they held.
Expected<std::string, Error> write_answer(const AnswerShape& shape, const OrderedJson& value, std::size_t value_size,
                                          RowCounters& counters);

// The outputs a nested row of schema is written by: its fields after the first, the identifier.
std::vector<FunctionParam> nested_row_outputs(const SchemaBlock& schema);

// An ERROR Result saying text on one line (line breaks as spaces, NUL as U+FFFD, "Error: " before
// a text that opens with "["), an empty line after it.
std::string error_answer(std::string_view text);

}  // namespace tarnwick
