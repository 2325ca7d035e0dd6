// The catalogue from notation messages, and the words that refine a parameter's type.
#include "calls/catalogue.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>
#include <variant>

namespace tarnwick {

// Only the matching branch sets the kind; a type that matches none keeps ArgType's default, Str.
ArgType arg_type_of(const DslType& type) {
  ArgType arg;
  std::visit(
      [&](const auto& t) {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, Int>) arg.kind = ArgKind::Int;
        if constexpr (std::is_same_v<T, Float>) arg.kind = ArgKind::Float;
        if constexpr (std::is_same_v<T, Str>) arg.kind = ArgKind::Str;
        if constexpr (std::is_same_v<T, Any>) arg.kind = ArgKind::Any;
        if constexpr (std::is_same_v<T, Reference>) {
          arg.kind = ArgKind::Record;
          arg.label = t.label;
        }
      },
      type);
  return arg;
}

// Sorts indexes rather than choices, so the given order survives. Texts b, a, b sort to indexes 1,
// 0, 2; index 2 is dropped, choices become b, a and by_text becomes 1, 0.
void set_choices(ArgType& type, std::vector<Choice> choices) {
  std::vector<std::uint32_t> order(choices.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
  // Stability keeps equal texts in the order given, so the pass below drops the later ones and
  // keeps the first.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return choices[a].text < choices[b].text; });
  std::vector<bool> kept(choices.size(), true);
  for (std::size_t i = 1; i < order.size(); ++i) {
    if (choices[order[i]].text == choices[order[i - 1]].text) kept[order[i]] = false;  // a later duplicate
  }
  type.choices.clear();
  type.choices.reserve(choices.size());
  // Maps old indexes to those after removal; a dropped choice's entry stays 0 and is not read,
  // since kept is tested first.
  std::vector<std::uint32_t> renumbered(choices.size());
  for (std::size_t i = 0; i < choices.size(); ++i) {
    if (!kept[i]) continue;
    renumbered[i] = static_cast<std::uint32_t>(type.choices.size());
    // Moving empties the source texts, so all comparisons must be finished by here.
    type.choices.push_back(std::move(choices[i]));
  }
  type.by_text.clear();
  for (const std::uint32_t i : order) {
    if (kept[i]) type.by_text.push_back(renumbered[i]);
  }
}

// Binary search through by_text, which must match choices: after changing choices, call
// set_choices again or the search may miss or index past the end.
const Choice* find_choice(const ArgType& type, std::string_view text) {
  const auto it = std::lower_bound(type.by_text.begin(), type.by_text.end(), text,
                                   [&](std::uint32_t i, std::string_view t) { return type.choices[i].text < t; });
  // lower_bound gives the first text not less than the one sought, so equality still has to be
  // tested.
  if (it == type.by_text.end() || type.choices[*it].text != text) return nullptr;
  return &type.choices[*it];
}

std::optional<ArgType> read_arg_type(std::string_view word) {
  ArgType type;
  // The suffix comes off first, so "@Row?" gives a nullable Record labelled Row, while "?" alone
  // leaves an empty word and ends in nullopt.
  if (word.ends_with('?')) {
    type.nullable = true;
    word.remove_suffix(1);
  }
  struct Named {
    std::string_view word;
    ArgKind kind;
  };
  constexpr Named kWords[] = {
      {"int", ArgKind::Int},   {"float", ArgKind::Float}, {"str", ArgKind::Str},       {"any", ArgKind::Any},
      {"bool", ArgKind::Bool}, {"array", ArgKind::Array}, {"object", ArgKind::Object},
  };
  for (const Named& named : kWords) {
    if (word == named.word) {
      type.kind = named.kind;
      return type;
    }
  }
  // A bare "@" names no schema and is refused.
  if (word.size() > 1 && word.front() == '@') {
    type.kind = ArgKind::Record;
    type.label = std::string(word.substr(1));
    return type;
  }
  return std::nullopt;
}

// Takes the messages by value so that names and schemas can be moved out; messages of other kinds
// are skipped.
Catalogue catalogue_from_messages(std::vector<AgentMessage> messages) {
  Catalogue catalogue;
  for (AgentMessage& message : messages) {
    if (auto* schema = std::get_if<SchemaBlock>(&message)) {
      catalogue.schemas.push_back(std::move(*schema));
      continue;
    }
    auto* functions = std::get_if<FunctionsBlock>(&message);
    if (functions == nullptr) continue;
    for (FunctionDef& function : functions->functions) {
      ToolSpec tool{std::move(function.name), {}, false, {}};
      tool.params.reserve(function.inputs.size());
      for (FunctionParam& input : function.inputs) {
        tool.params.push_back({std::move(input.name), arg_type_of(input.param_type), input.required});
      }
      catalogue.tools.push_back(std::move(tool));
    }
  }
  return catalogue;
}

}  // namespace tarnwick
