// The type word of a DslType, shared by the writer and the document mapping.
#include "parser/model.hpp"
#include "parser/words.hpp"

namespace tarnwick {

void append_type_word(std::string& out, const DslType& type) {
  switch (type.index()) {
    case 0:
    case 1:
    case 2:
    case 3: out += words::kPlainTypes[type.index()]; return;
    default: {
      const auto& ref = std::get<Reference>(type);
      out += '@';
      out += ref.label;
      out += '.';
      out += ref.field;
    }
  }
}

std::string type_word(const DslType& type) {
  std::string out;
  append_type_word(out, type);
  return out;
}

}  // namespace tarnwick
