// The document export: a message list becomes one JSON object in which records nest inside the
// records that link to them ("@" fields) or reference them (Reference fields).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/char_buffer.hpp"
#include "document/document_limits.hpp"
#include "json_text/json_value.hpp"
#include "base/expected.hpp"
#include "parser/model.hpp"

namespace tarnwick {

// Records that may be under construction at once along one path of nesting. A deeper record is
// treated like one that closes a cycle: a reference stays its cell text, a child is left out.
// It keeps every document within the JSON reader's depth limit (two levels per record).
inline constexpr std::size_t kMaxRecordNesting = 60;

// The size of the input the export's output is held to (see output_limit): the bytes of the
// notation that holds the messages, counted from what they hold, every text with the separator or
// line break after it, an empty cell as its "_", and the headers of the blocks.
std::size_t export_input_size(const std::vector<AgentMessage>& messages);
// The same for one message: the sum over messages is the size of them all.
std::size_t export_message_input_size(const AgentMessage& message);
std::size_t export_message_input_size(const MessageView& message);

// Fails when the document's compact JSON text would pass output_limit(export_input_size(...)):
// shared references can otherwise multiply a few kilobytes of records into an exponentially large
// document, or one long text into a copy per row that references it.
Expected<JsonValue, Error> messages_to_document(const std::vector<AgentMessage>& messages);

// The same document written straight to compact JSON text, without building the tree first.
// size_hint: a guess at the text's size, to allocate once.
Expected<CharBuffer, Error> messages_to_document_text(const std::vector<AgentMessage>& messages,
                                                                 std::size_t size_hint = 128);
// The same over records read in place (parser/message_views.hpp): the same text or the same error.
Expected<CharBuffer, Error> messages_to_document_text(const std::vector<MessageView>& messages,
                                                      std::size_t size_hint = 128);

// A cell that names a record of label by its first cell, as a Reference field does.
struct ReferenceLookup {
  std::string_view label;
  std::string_view cell;
};

// The record object of each lookup, nested exactly as the document nests a referenced record, or
// nullopt where no record of the label has that first cell. All the objects together are held to
// the output limit of the messages plus extra_input_bytes (the text the lookups come from); past
// it, the whole call fails.
Expected<std::vector<std::optional<JsonValue>>, Error> resolve_references(
    const std::vector<AgentMessage>& messages, std::span<const ReferenceLookup> lookups,
    std::size_t extra_input_bytes);

namespace export_walk {
template <class R>
class BasicDocumentIndex;
using DocumentIndex = BasicDocumentIndex<Record>;
}
// The same over an index of the messages the caller keeps, and grows between calls, with the
// text the lookups come from counted by index.set_extra_input_bytes: a reader that resolves rows
// after each block of a long reply builds the index once instead of once per block.
Expected<std::vector<std::optional<JsonValue>>, Error> resolve_references(
    export_walk::DocumentIndex& index, std::span<const ReferenceLookup> lookups);

}  // namespace tarnwick
