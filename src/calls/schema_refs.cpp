/*
 * Resolves the "$ref" strings of one JSON document to nodes of that document's own tree. The
 * constructor walks the schemas once and fills the indexes: definitions by name, anchors, embedded
 * documents by identifier, and the set of schemas whose base has moved. follow then splits a
 * reference at its '#', picks the document to start from, and answers from the anchors or hands a
 * JSON pointer to pointer. The indexes and results hold pointers and views into the tree, so it
 * must outlive the object and stay unchanged.
 */
#include "calls/schema_refs.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace tarnwick {

namespace {

// The schemas directly inside a schema object, by the keywords that hold schemas: an "$id" inside
// an "enum" or a "const" is data, not an identifier.
template <class F>
void for_each_subschema(const OrderedJson& schema, F&& f) {
  constexpr std::string_view kMaps[] = {"properties", "patternProperties", "$defs", "definitions",
                                        "dependentSchemas", "dependencies"};
  // "items" stands here and in kOnes because it may hold an array of schemas or a single one; the
  // value's type decides which loop calls f.
  constexpr std::string_view kLists[] = {"items", "prefixItems", "allOf", "anyOf", "oneOf"};
  constexpr std::string_view kOnes[] = {"items", "additionalItems", "additionalProperties", "not", "if", "then",
                                        "else", "contains", "propertyNames", "unevaluatedItems",
                                        "unevaluatedProperties"};
  for (const auto& [key, value] : schema.members) {
    for (std::string_view k : kMaps) {
      if (key == k && value.is_object()) {
        for (const auto& member : value.members) f(member.second);
      }
    }
    for (std::string_view k : kLists) {
      if (key == k && value.is_array()) {
        for (const OrderedJson& item : value.items) f(item);
      }
    }
    for (std::string_view k : kOnes) {
      if (key == k && value.is_object()) f(value);
    }
  }
}

// Gives an empty view for a missing or non-string member as well as for an empty string, so
// callers test only empty().
std::string_view string_member(const OrderedJson& schema, std::string_view key) {
  const OrderedJson* member = schema.find(key);
  return member != nullptr && member->is_string() ? std::string_view(member->text) : std::string_view();
}

// A schema's "$id" ("id" in the oldest drafts).
std::string_view id_of(const OrderedJson& schema) {
  std::string_view id = string_member(schema, "$id");
  return id.empty() ? string_member(schema, "id") : id;
}

std::string_view without_fragment(std::string_view uri) { return uri.substr(0, uri.find('#')); }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A URI fragment's %-escapes decoded; nullopt when one is malformed.
std::optional<std::string> percent_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Two digits must follow: "%4" has i + 2 == 2, its size, and is refused, while "%41" gives 4 *
    // 16 + 1 = 65, 'A'.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hex_digit(text[i + 1]);
    const int low = hex_digit(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

}  // namespace

SchemaRefs::SchemaRefs(const OrderedJson* root) : root_(root) {
  if (root == nullptr || !root->is_object()) return;
  root_id_ = std::string(without_fragment(id_of(*root)));
  for (const auto& [key, index] : {std::pair{"$defs", &defs_}, std::pair{"definitions", &definitions_}}) {
    const OrderedJson* members = root->find(key);
    if (members == nullptr || !members->is_object()) continue;
    for (const auto& [name, value] : members->members) index->try_emplace(name, &value);
  }
  // One walk, with a work list: schemas may nest deeper than the stack would like.
  std::vector<std::pair<const OrderedJson*, bool>> work{{root, false}};
  while (!work.empty()) {
    // Copied, not bound by reference, since pop_back destroys the element.
    const auto [schema, inside_other] = work.back();
    work.pop_back();
    if (!schema->is_object()) continue;
    const std::string_view id = id_of(*schema);
    bool other = inside_other;
    // An identifier that is only a fragment, such as "#name", names an anchor and leaves the base
    // where it is; any other one below the root starts a document, and other passes that on to its
    // subschemas.
    if (schema != root && !id.empty() && !id.starts_with('#')) {
      documents_.try_emplace(std::string(without_fragment(id)), schema);
      other = true;
    }
    if (other) elsewhere_.insert(schema);
    if (!other) {
      if (const std::string_view anchor = string_member(*schema, "$anchor"); !anchor.empty()) {
        anchors_.try_emplace(std::string(anchor), schema);
      }
      if (id.starts_with('#') && id.size() > 1) anchors_.try_emplace(std::string(id.substr(1)), schema);
    }
    for_each_subschema(*schema, [&](const OrderedJson& child) { work.emplace_back(&child, other); });
  }
}

const OrderedJson* SchemaRefs::follow(std::string_view ref, std::string& name, const OrderedJson* from) const {
  name.clear();
  if (root_ == nullptr) return nullptr;
  const std::size_t hash = ref.find('#');
  const std::string_view document = ref.substr(0, hash);
  const std::string_view fragment = hash == std::string_view::npos ? std::string_view() : ref.substr(hash + 1);
  const OrderedJson* base = root_;
  if (!document.empty()) {
    if (document == root_id_) {
      base = root_;
    } else if (const auto found = documents_.find(std::string(document)); found != documents_.end()) {
      base = found->second;
    } else {
      return nullptr;
    }
  } else if (from != nullptr && elsewhere_.contains(from)) {
    return nullptr;  // relative to a base this index does not follow
  }
  if (fragment.empty()) return base;
  if (!fragment.starts_with('/')) {
    // Anchors are indexed for the root's document only, so looking one up under another base could
    // find a namesake.
    if (base != root_) return nullptr;
    const auto found = anchors_.find(std::string(fragment));
    return found == anchors_.end() ? nullptr : found->second;
  }
  return pointer(base, fragment, name);
}

const OrderedJson* SchemaRefs::pointer(const OrderedJson* base, std::string_view fragment, std::string& name) const {
  // Decoding comes before splitting, so "%2F" separates tokens just as '/' does, while "~1" puts a
  // '/' inside one.
  const std::optional<std::string> decoded = percent_decoded(fragment);
  if (!decoded) return nullptr;
  std::vector<std::string> tokens;
  // The <= keeps the empty token after a final '/': "/a/" gives "a" and "".
  for (std::size_t at = 1; at <= decoded->size();) {
    const std::size_t end = std::min(decoded->find('/', at), decoded->size());
    std::string token;
    for (std::size_t i = at; i < end; ++i) {
      const char c = (*decoded)[i];
      if (c == '~' && i + 1 < end && ((*decoded)[i + 1] == '0' || (*decoded)[i + 1] == '1')) {
        // One pass turns "~01" into "~1", not "/", as the 1 is never read again as part of an
        // escape.
        token += (*decoded)[++i] == '0' ? '~' : '/';
      } else {
        token += c;
      }
    }
    tokens.push_back(std::move(token));
    at = end + 1;
  }
  // The common case, looked up in the index.
  if (base == root_ && tokens.size() == 2 && (tokens[0] == "$defs" || tokens[0] == "definitions")) {
    const auto& index = tokens[0] == "$defs" ? defs_ : definitions_;
    const auto found = index.find(tokens[1]);
    if (found == index.end()) return nullptr;
    // Only this branch sets name: a longer pointer such as "#/$defs/a/items" is walked below and
    // leaves it empty.
    name = tokens[1];
    return found->second;
  }
  const OrderedJson* at = base;
  for (const std::string& token : tokens) {
    if (at->is_object()) {
      at = at->find(token);
    } else if (at->is_array()) {
      std::size_t index = 0;
      // Nine digits at most keep index below 1,000,000,000, so it cannot overflow; "0" is an index
      // but "01" is not.
      if (token.empty() || token.size() > 9 || (token.size() > 1 && token[0] == '0')) return nullptr;
      for (char c : token) {
        if (c < '0' || c > '9') return nullptr;
        index = index * 10 + static_cast<std::size_t>(c - '0');
      }
      at = index < at->items.size() ? &at->items[index] : nullptr;
    } else {
      return nullptr;
    }
    if (at == nullptr) return nullptr;
  }
  return at;
}

}  // namespace tarnwick
