// The document import of the core's JSON tree; the walk itself is import_walk.hpp's.
#include "document/document_import.hpp"

#include "document/import_walk.hpp"

namespace tarnwick {

std::size_t import_walk::result_text_size(const ResultBlock& block) {
  // "[RESULT]", the parameters' line, "[STATUS:str]", the status, "[ERROR:str]", the empty line.
  std::size_t size = 9 + 3 + 13 + (block.status == ResultStatus::Error ? 6 : 8) + 12 + 1;
  for (const FunctionParam& param : block.output_schema) size += param.name.size() + type_text_size(param.param_type) + 2;
  if (!block.output_schema.empty()) --size;  // no "|" after the last parameter
  if (block.error_message) size += block.error_message->size() + 1;
  return size;
}

std::size_t import_input_size(const JsonValue& document) {
  return import_walk::json_text_size<JsonTree>(&document, false);
}

Expected<std::vector<AgentMessage>, Error> document_to_messages(const JsonValue& document) {
  return import_document<JsonTree>(&document);
}

}  // namespace tarnwick
