// The check of a value against a compiled schema. It recurses over the value (whose nesting the
// JSON reader and the export bound) and over schemas applied to one value (bounded by kMaxHops);
// its total work is bounded by a budget linear in the value.
#include "calls/schema_check.hpp"

#include <algorithm>
#include <charconv>
#include <unordered_set>
#include <utility>
#include <vector>

#include "calls/compiled_schema.hpp"
#include "json_text/json_writer.hpp"
#include "json_text/numbers.hpp"

namespace tarnwick {

namespace {

// Values nested deeper than this are refused rather than walked.
constexpr std::size_t kMaxDepth = 256;
// Schema applications one check may make: a fixed allowance, then a share per node of the value.
// Only a schema built to multiply work ("anyOf" inside "anyOf" inside ...) comes near it.
constexpr std::size_t kBaseBudget = std::size_t{1} << 18;
// Multiplied by the count from count_values and added to the fixed allowance. For {"a":[1,2]},
// which holds 4 values, the check may make 262144 + 256 * 4 = 263168 walks.
constexpr std::size_t kBudgetPerValue = 256;
constexpr std::size_t kShownCharacters = 40;
constexpr std::size_t kShownNames = 20;

using Node = CompiledSchema::Node;
using S = CompiledSchema;
// Stands for "no schema here" wherever a node index is held, so an index that may be absent has to
// be compared with it before it is used on nodes.
constexpr std::uint32_t kNone = CompiledSchema::kNone;

// ASCII ranges are spelled out so that the answer does not depend on the locale. The empty key is
// not plain: left bare it would leave only a dot in the path.
bool is_plain_key(std::string_view key) {
  return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

// The dot is written even at the root, so "qty" in item 2 of "items" reads .items[2].qty. A key
// that is not plain goes in as a JSON string, so that a dot or bracket inside it cannot be taken
// for a step of the path.
void append_key(std::string& path, std::string_view key) {
  path += '.';
  if (is_plain_key(key)) {
    path += key;
  } else {
    append_json_string(path, key.substr(0, kShownCharacters));
  }
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so "é", two bytes long,
// counts as one character. The length bounds of a schema are in characters, not bytes.
std::size_t code_points(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::uint8_t type_bit(const JsonValue& value) {
  switch (value.v.index()) {
    case 0: return S::kNull;
    case 1: return S::kBool;
    case 2:
    case 3: return S::kInteger;
    // A double without a fraction counts as an integer, so 1.0 passes where an integer is asked
    // for and 1.5 does not.
    case 4: return is_whole_number(value) ? S::kInteger : S::kNumber;
    case 5: return S::kString;
    case 6: return S::kArray;
    case 7: return S::kObject;
    default: return S::kInteger;  // a BigInteger
  }
}

// Every integer is also a number, so the integer bit is satisfied by either type. The reverse does
// not hold: 1.5 needs kNumber itself.
bool fits_types(std::uint8_t types, const JsonValue& value) {
  const std::uint8_t bit = type_bit(value);
  if (bit == S::kInteger) return (types & (S::kInteger | S::kNumber)) != 0;
  return (types & bit) != 0;
}

// Equality as JSON Schema sees it: numbers by value (1 and 1.0 are one number), exactly.
bool same_value(const JsonValue& a, const JsonValue& b) {
  // Numbers are handled before the index comparison, because 1 and 1.0 sit in different
  // alternatives of the variant and would otherwise count as different.
  if (a.is_number() || b.is_number()) return a.is_number() && b.is_number() && compare_numbers(a, b) == 0;
  if (a.v.index() != b.v.index()) return false;
  if (const JsonArray* left = a.as_array()) {
    const JsonArray& right = *b.as_array();
    return left->size() == right.size() && std::equal(left->begin(), left->end(), right.begin(), same_value);
  }
  if (const JsonObject* left = a.as_object()) {
    const auto& l = left->members();
    const auto& r = b.as_object()->members();
    // Members are compared position by position, which relies on both objects keeping their
    // members in the same key order.
    return l.size() == r.size() && std::equal(l.begin(), l.end(), r.begin(), [](const JsonMember& m, const JsonMember& n) {
             return m.key == n.key && same_value(m.value, n.value);
           });
  }
  return a == b;
}


// Counts the value itself, then everything inside it; containers count too, so [] is 1 and [1,2]
// is 3. Keys are not counted.
std::size_t count_values(const JsonValue& value) {
  std::size_t count = 1;
  if (const JsonArray* array = value.as_array()) {
    for (const JsonValue& item : *array) count += count_values(item);
  } else if (const JsonObject* object = value.as_object()) {
    for (const JsonMember& member : object->members()) count += count_values(member.value);
  }
  return count;
}

std::string cut_text(std::string_view text) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    // The cut falls on the first byte of character 41, so no UTF-8 sequence is split. A text of
    // exactly 40 characters comes back whole, without the dots.
    if (characters++ == kShownCharacters) return std::string(text.substr(0, i)) + "...";
  }
  return std::string(text);
}

// Binary search over by_name, which must list the indices of properties sorted by name. The
// properties themselves can then keep another order, the one in which a refusal lists them. Gives
// nullptr for an undeclared key.
const std::pair<std::string, std::uint32_t>* property(const Node& node, std::string_view key) {
  const auto it = std::lower_bound(node.by_name.begin(), node.by_name.end(), key,
                                   [&](std::uint32_t i, std::string_view k) { return node.properties[i].first < k; });
  return it != node.by_name.end() && node.properties[*it].first == key ? &node.properties[*it] : nullptr;
}

// One check of one value. The walk methods answer only yes or no; the reason for a no is left in
// mismatch_ or broken_. The work count and both results carry over and run moves the results out,
// so each check takes a fresh Walker.
class Walker {
 public:
  Walker(const CompiledSchema& schema, std::size_t budget) : schema_(schema), budget_(budget) {}

  std::optional<Mismatch> run(std::uint32_t node, const JsonValue& value) {
    walk(node, value, 0, 0);
    // Looked at first: a check that broke off outranks an ordinary mismatch, and also a walk that
    // seemed to succeed.
    if (broken_) return std::move(broken_);
    return std::move(mismatch_);
  }

 private:
  // Keeps path_ as it was when the walk returns, whatever way it returns.
  class PathMark {
   public:
    explicit PathMark(std::string& path) : path_(path), size_(path.size()) {}
    // Runs after the return expression has been evaluated, so a fail inside the marked scope still
    // copies the full path before it is cut back.
    ~PathMark() { path_.resize(size_); }
    PathMark(const PathMark&) = delete;
    PathMark& operator=(const PathMark&) = delete;

   private:
    std::string& path_;
    std::size_t size_;
  };

  // Checked quietly: a branch of "anyOf", "not", "if", "contains" may fail without the value
  // failing.
  class Quiet {
   public:
    // A depth rather than a flag, because quiet branches nest: when an "anyOf" inside a "not"
    // ends, the "not" around it must stay quiet.
    explicit Quiet(std::size_t& depth) : depth_(depth) { ++depth_; }
    ~Quiet() { --depth_; }
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;

   private:
    std::size_t& depth_;
  };

  // Returns false so that callers can end with "return fail(...)". Only the first loud failure is
  // kept; a failure in a quiet branch leaves no trace but the false.
  bool fail(CallFault fault, std::string expected, const JsonValue* found, bool unknown_key = false) {
    if (quiet_ == 0 && !mismatch_) mismatch_ = Mismatch{path_, std::move(expected), found, unknown_key, fault};
    return false;
  }

  // A failure no branch may hide: the check could not be made, so the value is refused even under
  // a "not" or beside an "anyOf" alternative that fits.
  bool break_off(std::string expected, const JsonValue* found) {
    // Unlike fail, this takes no notice of quiet_. The first break is kept, with the path where it
    // happened.
    if (!broken_) broken_ = Mismatch{path_, std::move(expected), found, false, CallFault::Unchecked};
    return false;
  }

  std::string describe(std::uint32_t index) const {
    const auto [node, nullable] = schema_.target(index);
    return node == kNone ? "a value" : describe(schema_.nodes[node], nullable);
  }

  static std::string describe(const Node& node, bool nullable) {
    std::string what;
    if (node.has_values) {
      what = node.values.empty() ? "no value" : "one of ";
      for (std::size_t i = 0; i < node.values.size(); ++i) {
        if (i == kShownNames) {
          what += ", ...";
          break;
        }
        if (i > 0) what += ", ";
        const JsonValue& value = node.values[i];
        std::string text;
        if (const std::string* s = value.as_string()) {
          // Texts are shown bare and other values as JSON, so an enum of "open" and 3 reads: one
          // of open, 3.
          text = *s;
        } else {
          append_json(text, value);
        }
        what += cut_text(text);
      }
    } else {
      // Null is left out of the comparison, so a node that takes everything except null is also
      // described as "a value".
      if ((node.types | S::kNull) == S::kAllTypes) return nullable ? "a value or null" : "a value";
      std::uint8_t types = node.types;
      // "a number" already covers integers. Integer, number and text together read "a number or a
      // text", not "an integer or a number or a text".
      if ((types & S::kNumber) != 0) types &= static_cast<std::uint8_t>(~S::kInteger);
      if (types == 0) return "no value";
      struct Named {
        std::uint8_t bit;
        std::string_view words;
      };
      constexpr Named kWords[] = {{S::kBool, "true or false"}, {S::kInteger, "an integer"}, {S::kNumber, "a number"},
                                  {S::kString, "a text"},      {S::kArray, "a JSON array"}, {S::kObject, "a JSON object"},
                                  {S::kNull, "null"}};
      for (const Named& named : kWords) {
        if ((types & named.bit) == 0) continue;
        if (!what.empty()) what += " or ";
        what += named.words;
      }
      // Null has been named by the loop already; going on would add "or null" a second time for a
      // nullable node.
      if ((types & S::kNull) != 0) return what;
    }
    if (nullable) what += " or null";
    return what;
  }

  std::string describe_all(const std::vector<std::uint32_t>& alternatives) const {
    std::string what;
    for (std::size_t i = 0; i < alternatives.size(); ++i) {
      if (i == kShownNames) {
        what += "; ...";
        break;
      }
      if (i > 0) what += "; ";
      what += describe(alternatives[i]);
    }
    return what;
  }

  // Tries a schema on a value without recording a mismatch. A false can also mean that the check
  // broke off, so callers look at broken_ before they draw a conclusion from it.
  bool matches(std::uint32_t index, const JsonValue& value, std::size_t depth, std::size_t hops) {
    const Quiet quiet(quiet_);
    return walk(index, value, depth, hops + 1);
  }

  // Checks one value against one schema node. depth counts steps into the value, hops counts
  // schemas applied to the same value, so steps to an item or member by walk restart hops at 0.
  // The cheap checks come first and the combinators last; the first failure ends the walk.
  bool walk(std::uint32_t index, const JsonValue& value, std::size_t depth, std::size_t hops) {
    // Once the check has broken off its result is settled, so branches still to come return at
    // once.
    if (broken_) return false;
    bool nullable = false;
    // Aliases are followed to the node that holds the rules. One nullable alias on the way is
    // enough to admit null. Each step counts as a hop, so aliases that lead back to each other end
    // at the limit instead of looping.
    while (schema_.nodes[index].alias != kNone) {
      nullable = nullable || schema_.nodes[index].nullable;
      index = schema_.nodes[index].alias;
      if (++hops > S::kMaxHops) break;
    }
    if (hops > S::kMaxHops) return break_off("a schema whose references and combinators nest at most " + std::to_string(S::kMaxHops) +
                                            " deep around one value (or end, not run in a circle)",
                                        &value);
    if (depth > kMaxDepth) return break_off("values nested at most " + std::to_string(kMaxDepth) + " deep", &value);
    if (++work_ > budget_) {
      return break_off("a value its schema can be checked against within a budget linear in the value's size", &value);
    }
    // Comes before the type and enum tests, because the target node need not list null itself.
    if (nullable && std::holds_alternative<std::nullptr_t>(value.v)) return true;
    const Node& node = schema_.nodes[index];
    // A node may carry a rule that could not be taken into the check. It stops only values whose
    // type is in refused_types; a value of another type goes on to the remaining rules.
    if (!node.refused.empty() && (node.refused_types & type_bit(value)) != 0) {
      return break_off("a value the tool's schema can check, but " + node.refused, &value);
    }
    if (!fits_types(node.types, value) || (node.has_values && !among_values(node, value))) {
      // The fault tells two cases apart. For a text enum, 5 is WrongType, while a text that is not
      // in the list is NotInEnum.
      return fail(node.has_values && fits_types(node.types, value) ? CallFault::NotInEnum : CallFault::WrongType,
                  describe(node, nullable), &value);
    }
    if (value.is_number() && !check_number(node, value)) return false;
    if (const std::string* text = value.as_string(); text != nullptr && !check_text(node, *text, value)) return false;
    if (const JsonArray* array = value.as_array(); array != nullptr && !check_array(node, *array, value, depth, hops)) {
      return false;
    }
    if (const JsonObject* object = value.as_object();
        object != nullptr && !check_object(node, *object, value, depth, hops)) {
      return false;
    }
    return check_combinators(node, value, depth, hops);
  }

  // Whether value equals one of an enum's or a const's values.
  bool among_values(const Node& node, const JsonValue& value) {
    // Without prepared keys the values are compared one by one, and an empty list admits nothing.
    // With keys, one lookup by canonical text is enough; this holds only if value_keys were
    // written by the same canonical form.
    if (node.value_keys.empty()) {
      return std::any_of(node.values.begin(), node.values.end(), [&](const JsonValue& v) { return same_value(v, value); });
    }
    key_.clear();
    append_canonical_json(key_, value);
    return node.value_keys.contains(key_);
  }

  // A length or count between its bounds: "WHAT at least N UNITS" when not.
  bool within(std::size_t count, std::size_t min, std::size_t max, std::string_view what, std::string_view units,
              const JsonValue& value) {
    // Both bounds are inclusive. With min 3 and a count of 2, the text becomes "a text of at least
    // 3 characters".
    if (count >= min && count <= max) return true;
    const bool few = count < min;
    return fail(CallFault::WrongLength, std::string(what) + (few ? " at least " : " at most ") + std::to_string(few ? min : max) + " " +
                    std::string(units),
                &value);
  }

  bool check_number(const Node& node, const JsonValue& value) {
    const std::string_view noun = (node.types & S::kNumber) == 0 ? "an integer " : "a number ";
    if (node.low) {
      const int order = compare_numbers(value, node.low->value);
      // An exclusive bound also refuses equality: for a lower bound of 5, the value 5 gives order
      // 0 and is refused with "> 5", but passes when the bound is inclusive.
      if (node.low->exclusive ? order <= 0 : order < 0) {
        return fail(CallFault::OutOfRange, std::string(noun) + (node.low->exclusive ? "> " : ">= ") + node.low->text, &value);
      }
    }
    if (node.high) {
      const int order = compare_numbers(value, node.high->value);
      if (node.high->exclusive ? order >= 0 : order > 0) {
        return fail(CallFault::OutOfRange, std::string(noun) + (node.high->exclusive ? "< " : "<= ") + node.high->text, &value);
      }
    }
    if (node.multiple_of && !is_multiple(value, *node.multiple_of)) {
      return fail(CallFault::NotMultiple, std::string(noun) + "that is a multiple of " + node.multiple_text, &value);
    }
    return true;
  }

  // Whole numbers exactly; otherwise by the quotient, which must come out whole.
  static bool is_multiple(const JsonValue& value, const JsonValue& divisor) {
    const auto* d = std::get_if<double>(&value.v);
    const auto* m = std::get_if<double>(&divisor.v);
    const auto magnitude = [](const JsonValue& v) -> std::uint64_t {
      if (const auto* i = std::get_if<std::int64_t>(&v.v)) {
        // Subtracting from an unsigned zero gives the right magnitude even for the smallest int64,
        // whose negation would overflow. The std::get below throws for a double or a BigInteger,
        // so callers must rule those out first.
        return *i < 0 ? 0 - static_cast<std::uint64_t>(*i) : static_cast<std::uint64_t>(*i);
      }
      return std::get<std::uint64_t>(v.v);
    };
    const bool whole_divisor = m == nullptr && !std::holds_alternative<BigInteger>(divisor.v);
    if (const auto* big = std::get_if<BigInteger>(&value.v); big != nullptr && whole_divisor) {
      // The remainder digit by digit, each step (rest * 10 + digit) mod by as additions that
      // cannot overflow: rest stays below by.
      const std::uint64_t by = magnitude(divisor);
      // Adds modulo by without forming a + b when that could overflow; both arguments must be
      // below by. With by = 7, add(6, 3) sees 6 >= 4 and gives 6 - 4 = 2, which is 9 mod 7.
      const auto add = [by](std::uint64_t a, std::uint64_t b) { return a >= by - b ? a - (by - b) : a + b; };
      std::uint64_t rest = 0;
      for (const char c : big->digits) {
        if (c == '-') continue;
        std::uint64_t next = 0;
        // Ten additions stand for rest * 10. For by = 7 and the digits 2, 3: rest is 2, ten
        // additions give 20 mod 7 = 6, and adding 3 gives 2, which is 23 mod 7. The sign was
        // skipped, as it does not change divisibility.
        for (int i = 0; i < 10; ++i) next = add(next, rest);
        rest = add(next, static_cast<std::uint64_t>(c - '0') % by);
      }
      return rest == 0;
    }
    if (d == nullptr && whole_divisor && !std::holds_alternative<BigInteger>(value.v)) {
      return magnitude(value) % magnitude(divisor) == 0;
    }
    const auto as_double = [](const JsonValue& v) {
      if (const auto* x = std::get_if<double>(&v.v)) return *x;
      if (const auto* i = std::get_if<std::int64_t>(&v.v)) return static_cast<double>(*i);
      if (const auto* big = std::get_if<BigInteger>(&v.v)) {
        double x = 0;
        std::from_chars(big->digits.data(), big->digits.data() + big->digits.size(), x);
        return x;
      }
      return static_cast<double>(std::get<std::uint64_t>(v.v));
    };
    const double quotient = as_double(value) / as_double(divisor);
    return is_whole_number(JsonValue(quotient));
  }

  bool check_text(const Node& node, std::string_view text, const JsonValue& value) {
    // The length is tested before the pattern, so an overlong text is refused without running the
    // regex on it.
    if (!within(code_points(text), node.min_length, node.max_length, "a text of", "characters", value)) return false;
    if (node.pattern != kNone) {
      const CompiledSchema::Pattern& pattern = schema_.patterns[node.pattern];
      if (!pattern.regex.search(text)) return fail(CallFault::PatternMismatch, "a text matching " + cut_text(pattern.source), &value);
    }
    return true;
  }

  bool check_array(const Node& node, const JsonArray& array, const JsonValue& value, std::size_t depth,
                   std::size_t hops) {
    if (!within(array.size(), node.min_items, node.max_items, "a JSON array of", "items", value)) return false;
    if (node.unique_items) {
      // Items are compared through their canonical texts in a hash set, so a long array needs no
      // comparison of every pair. The first repeat ends the check, and the array as a whole is
      // reported.
      std::unordered_set<std::string> seen;
      std::string key;
      for (const JsonValue& item : array) {
        key.clear();
        append_canonical_json(key, item);
        if (!seen.insert(key).second) return fail(CallFault::NotUnique, "a JSON array of unique items", &value);
      }
    }
    for (std::size_t i = 0; i < array.size(); ++i) {
      // The first items each have a schema of their own by position, and those after them share
      // items. With two prefix schemas and no items schema, item 2 onward is not checked here.
      const std::uint32_t child = i < node.prefix_items.size() ? node.prefix_items[i] : node.items;
      if (child == kNone) continue;
      const PathMark mark(path_);
      path_.append("[").append(std::to_string(i)).append("]");
      if (!walk(child, array[i], depth + 1, 0)) return false;
    }
    if (node.contains != kNone) {
      std::size_t found = 0;
      for (const JsonValue& item : array) {
        // Every item is tried, since the upper bound needs the full count. Items that do not fit
        // are expected here, which is why they are matched quietly.
        if (matches(node.contains, item, depth + 1, hops)) ++found;
        if (broken_) return false;
      }
      if (found < node.min_contains || found > node.max_contains) {
        std::string what = "a JSON array holding ";
        if (found < node.min_contains) {
          what += node.min_contains == 1 ? std::string("an item that is ")
                                         : "at least " + std::to_string(node.min_contains) + " items that are ";
        } else {
          what += "at most " + std::to_string(node.max_contains) + " items that are ";
        }
        return fail(CallFault::NoAlternative, what + describe(node.contains), &value);
      }
    }
    return true;
  }

  bool check_object(const Node& node, const JsonObject& object, const JsonValue& value, std::size_t depth,
                    std::size_t hops) {
    if (!within(object.size(), node.min_properties, node.max_properties, "a JSON object of", "members", value)) {
      return false;
    }
    // Missing members are reported before any member is looked into, so an absent required key
    // wins over a wrong type elsewhere. The path names the absent key, and found is nullptr
    // because there is no value to show.
    for (const std::string& name : node.required) {
      if (object.find(name) != nullptr) continue;
      const PathMark mark(path_);
      append_key(path_, name);
      const auto* declared = property(node, name);
      return fail(CallFault::MissingArgument, (declared != nullptr ? describe(declared->second) : std::string("a value")) + " (required)", nullptr);
    }
    // These names are needed only when the naming key is present; the message says which key
    // brought the need about.
    for (const auto& [name, needed] : node.dependent_required) {
      if (object.find(name) == nullptr) continue;
      for (const std::string& other : needed) {
        if (object.find(other) != nullptr) continue;
        const PathMark mark(path_);
        append_key(path_, other);
        return fail(CallFault::MissingArgument, "a value (required with " + cut_text(name) + ")", nullptr);
      }
    }
    for (const JsonMember& member : object.members()) {
      const PathMark mark(path_);
      append_key(path_, member.key);
      if (node.property_names != kNone) {
        const JsonValue name(member.key);
        if (!matches(node.property_names, name, depth + 1, hops)) {
          if (broken_) return false;
          return fail(CallFault::NoAlternative, "a name that is " + describe(node.property_names), &member.value, true);
        }
      }
      // Set by a declared property or by a matching pattern. Both kinds apply when both match, and
      // the rule for extra members is used only when neither did.
      bool declared_here = false;
      if (const auto* declared = property(node, member.key)) {
        declared_here = true;
        if (!walk(declared->second, member.value, depth + 1, 0)) return false;
      }
      for (const auto& [pattern, child] : node.pattern_properties) {
        if (!schema_.patterns[pattern].regex.search(member.key)) continue;
        declared_here = true;
        if (!walk(child, member.value, depth + 1, 0)) return false;
      }
      if (declared_here) continue;
      if (node.extra == Node::Extra::Checked) {
        if (!walk(node.extra_node, member.value, depth + 1, 0)) return false;
      } else if (node.extra == Node::Extra::Refused) {
        // Lists the declared keys so that the caller can pick the right one, up to 20 of them; an
        // object that declares none reads "one of the keys (none)".
        std::string keys = "one of the keys (";
        for (std::size_t i = 0; i < node.properties.size(); ++i) {
          if (i == kShownNames) {
            keys += ", ...";
            break;
          }
          if (i > 0) keys += ", ";
          keys += node.properties[i].first;
        }
        return fail(CallFault::UnknownArgument, keys + (node.properties.empty() ? "none)" : ")"), &member.value, true);
      }
    }
    for (const auto& [name, child] : node.dependent_schemas) {
      // The schema applies to the whole object, not to the member that triggers it, so depth stays
      // as it is and a hop is added.
      if (object.find(name) != nullptr && !walk(child, value, depth, hops + 1)) return false;
    }
    return true;
  }

  bool check_combinators(const Node& node, const JsonValue& value, std::size_t depth, std::size_t hops) {
    for (const std::uint32_t child : node.all_of) {
      // Walked loudly, unlike the other combinators' trials: each part must hold, so the failing
      // part's own complaint is the right one to report.
      if (!walk(child, value, depth, hops + 1)) return false;
    }
    if (!node.any_of.empty() && !check_alternatives(node.any_of, value, depth, hops, false)) return false;
    if (!node.one_of.empty() && !check_alternatives(node.one_of, value, depth, hops, true)) return false;
    if (node.negated != kNone && matches(node.negated, value, depth, hops)) {
      // A match can be reported although the check broke off: in a "not" inside this "not", the
      // broken inner branch comes back false and so reads as a success.
      if (broken_) return false;
      return fail(CallFault::NoAlternative, "a value that is not " + describe(node.negated), &value);
    }
    if (node.if_node != kNone) {
      const bool condition = matches(node.if_node, value, depth, hops);
      // Without this test, a condition that broke off would read as unmet and select the else
      // branch.
      if (broken_) return false;
      const std::uint32_t branch = condition ? node.then_node : node.else_node;
      if (branch != kNone && !walk(branch, value, depth, hops + 1)) return false;
    }
    return true;
  }

  // "anyOf" and "oneOf" share this count of fitting alternatives. "anyOf" stops at the first fit;
  // "oneOf" has to go on, because a second fit refuses the value.
  bool check_alternatives(const std::vector<std::uint32_t>& alternatives, const JsonValue& value, std::size_t depth,
                          std::size_t hops, bool exactly_one) {
    std::size_t fitting = 0;
    for (const std::uint32_t alternative : alternatives) {
      if (matches(alternative, value, depth, hops)) ++fitting;
      if (broken_) return false;
      if (fitting == 1 && !exactly_one) return true;
      if (fitting == 2) return fail(CallFault::NoAlternative, "a value that fits exactly one of: " + describe_all(alternatives), &value);
    }
    if (fitting == 1) return true;
    // None fits. When only one alternative takes a value of this type, its own complaint says most.
    const std::uint32_t* only = nullptr;
    // Looks at types alone. For a text or an object with a required "state", the value {} leaves
    // only the object, so the reply hears that "state" is missing. A second candidate clears the
    // choice, and the general list is given instead.
    for (const std::uint32_t& alternative : alternatives) {
      const std::uint32_t at = schema_.target(alternative).node;
      if (at == kNone || !fits_types(schema_.nodes[at].types, value)) continue;
      if (only != nullptr) {
        only = nullptr;
        break;
      }
      only = &alternative;
    }
    // The same walk as the failed trial, with the same depth and hops, but no longer under this
    // method's Quiet, so its mismatch can be recorded. Under an outer quiet branch it still stays
    // silent.
    if (only != nullptr) return walk(*only, value, depth, hops + 1);
    return fail(CallFault::NoAlternative, "one of: " + describe_all(alternatives), &value);
  }

  const CompiledSchema& schema_;
  std::string key_;  // a value's canonical text, reused
  std::size_t budget_;
  // Walks made so far, in quiet branches too; it is not reset between them, so the budget covers
  // the check as a whole.
  std::size_t work_ = 0;
  // How many Quiet objects are alive; fail records only at 0.
  std::size_t quiet_ = 0;
  std::string path_;
  std::optional<Mismatch> mismatch_;
  std::optional<Mismatch> broken_;
};

// The column the catalogue's Schema blocks identify their rows by.
constexpr std::string_view kRowIdentifier = "ID";

// Only null and the empty text are empty. 0, false, [] and a text of spaces are values and stay.
bool is_empty_cell(const JsonValue& value) {
  const std::string* text = value.as_string();
  return std::holds_alternative<std::nullptr_t>(value.v) || (text != nullptr && text->empty());
}

// Rebuilds an object without its empty cells and without a row identifier the schema does not
// declare. Other undeclared members stay, so that the check can still judge them. It descends only
// into declared members that are objects, not into arrays, and leaves an object alone when its
// schema declares no properties.
void keep_declared_at(const CompiledSchema& schema, std::uint32_t index, JsonValue& value, std::size_t depth) {
  index = schema.target(index).node;
  auto* object = std::get_if<JsonObject>(&value.v);
  if (object == nullptr || index == kNone || depth > kMaxDepth) return;
  const Node& node = schema.nodes[index];
  if (node.properties.empty()) return;
  std::vector<JsonMember> kept;
  for (JsonMember& member : object->take_members()) {
    const auto* declared = property(node, member.key);
    // Emptiness is tested first, so a declared member is dropped too when its cell is empty. A
    // declared "ID" with a value is kept.
    if (is_empty_cell(member.value) || (declared == nullptr && member.key == kRowIdentifier)) continue;
    kept.push_back(std::move(member));
    if (declared != nullptr) keep_declared_at(schema, declared->second, kept.back().value, depth + 1);
  }
  // Members were dropped but not reordered, so kept has the order of the original list, as
  // from_sorted_members requires.
  value = JsonValue(JsonObject::from_sorted_members(std::move(kept)));
}

}  // namespace

// Without a schema there is nothing to check, and nullopt means the value fits. Otherwise the
// value is counted once to set the budget before the walk begins.
std::optional<Mismatch> check_value(const ValueCheck& check, const JsonValue& value) {
  if (check.schema == nullptr) return std::nullopt;
  const std::size_t budget = kBaseBudget + kBudgetPerValue * count_values(value);
  return Walker(*check.schema, budget).run(check.node, value);
}

// Tests the type alone: bounds, enums and combinators are not looked at, so a true here does not
// mean that check_value will pass. A schema without a target node admits everything.
bool admits_type(const ValueCheck& check, const JsonValue& value) {
  if (check.schema == nullptr) return true;
  const auto [node, nullable] = check.schema->target(check.node);
  if (node == kNone || (nullable && std::holds_alternative<std::nullptr_t>(value.v))) return true;
  return fits_types(check.schema->nodes[node].types, value);
}

// Changes value in place, starting at depth 0; without a schema the value is left as it is.
void keep_declared(const ValueCheck& check, JsonValue& value) {
  if (check.schema != nullptr) keep_declared_at(*check.schema, check.node, value, 0);
}

}  // namespace tarnwick
