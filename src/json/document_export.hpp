// The document export: a message list becomes one JSON object in which records nest inside the
// records that link to them ("@" fields) or reference them (Reference fields).
#pragma once

#include <string>
#include <vector>

#include "json/char_buffer.hpp"
#include "json/json_value.hpp"
#include "parser/expected.hpp"
#include "parser/model.hpp"

namespace tarnwick {

// Records that may be under construction at once along one path of nesting. A deeper record is
// treated like one that closes a cycle: a reference stays its cell text, a child is left out.
// It keeps every document within the JSON reader's depth limit (two levels per record).
inline constexpr std::size_t kMaxRecordNesting = 60;

// The document may hold this many values made from record cells, plus this many per value of the
// input, before the export gives up: shared references can otherwise multiply a few kilobytes of
// records into an exponentially large document. The work done before giving up grows with the
// base, so it stays small: at 2^20 a sub-kilobyte input of records that link to each other on many
// paths cost 0.1 to 0.3 s of CPU and 150 MB before failing; at 2^16, about 10 ms and 13 MB.
inline constexpr std::size_t kDocumentBaseBudget = std::size_t{1} << 16;
inline constexpr std::size_t kDocumentBudgetPerInputValue = 32;

struct DocumentTooLarge {
  std::string text;
};

Expected<JsonValue, DocumentTooLarge> messages_to_document(const std::vector<AgentMessage>& messages);

// The same document written straight to compact JSON text, without building the tree first.
// size_hint: a guess at the text's size, to allocate once.
Expected<CharBuffer, DocumentTooLarge> messages_to_document_text(const std::vector<AgentMessage>& messages,
                                                                 std::size_t size_hint = 128);

}  // namespace tarnwick
