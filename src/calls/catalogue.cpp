// The catalogue from notation messages, and the words that refine a parameter's type.
#include "calls/catalogue.hpp"

#include <type_traits>
#include <utility>
#include <variant>

namespace tarnwick {

ArgType arg_type_of(const DslType& type) {
  return std::visit(
      [](const auto& t) -> ArgType {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, Int>) return {ArgKind::Int, {}, false};
        if constexpr (std::is_same_v<T, Float>) return {ArgKind::Float, {}, false};
        if constexpr (std::is_same_v<T, Str>) return {ArgKind::Str, {}, false};
        if constexpr (std::is_same_v<T, Any>) return {ArgKind::Any, {}, false};
        if constexpr (std::is_same_v<T, Reference>) return {ArgKind::Record, t.label, false};
      },
      type);
}

std::optional<ArgType> read_arg_type(std::string_view word) {
  ArgType type;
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
  if (word.size() > 1 && word.front() == '@') {
    type.kind = ArgKind::Record;
    type.label = std::string(word.substr(1));
    return type;
  }
  return std::nullopt;
}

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
      ToolSpec tool{std::move(function.name), {}, false};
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
