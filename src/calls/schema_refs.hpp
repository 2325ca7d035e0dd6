// Where a schema's "$ref" points, inside the one document a tool definition is: the input schema
// is the root. Definitions come from servers the application does not control, so every lookup is
// bounded and a reference that leads anywhere else is reported, never guessed.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "json_text/ordered_json.hpp"

namespace tarnwick {

class SchemaRefs {
 public:
  // Indexes root once (its definitions may hold many thousands of schemas, each looked up).
  explicit SchemaRefs(const OrderedJson* root);

  // The schema ref names: "#" (the root), a JSON pointer such as "#/$defs/a~1b" (with %-escapes),
  // an anchor "#name" ("$anchor", or an "$id" of "#name"), or any of these after the root's own
  // "$id". nullptr for a reference to another document, or one made inside a schema whose "$id"
  // moves the base to another document. name: NAME for "#/$defs/NAME" and "#/definitions/NAME"
  // (unescaped), else empty.
  const OrderedJson* follow(std::string_view ref, std::string& name, const OrderedJson* from = nullptr) const;

 private:
  const OrderedJson* pointer(const OrderedJson* base, std::string_view fragment, std::string& name) const;

  const OrderedJson* root_ = nullptr;
  std::string root_id_;  // the root's "$id" without its fragment, if it has one
  std::unordered_map<std::string_view, const OrderedJson*> defs_;
  std::unordered_map<std::string_view, const OrderedJson*> definitions_;
  std::unordered_map<std::string, const OrderedJson*> anchors_;
  std::unordered_map<std::string, const OrderedJson*> documents_;  // other "$id"s: their subschemas
  std::unordered_set<const OrderedJson*> elsewhere_;  // schemas whose base is another document
};

}  // namespace tarnwick
