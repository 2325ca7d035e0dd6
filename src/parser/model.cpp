// The type word of a DslType, shared by the writer and the document mapping.
#include "parser/model.hpp"

namespace tarnwick {

void append_type_word(std::string& out, const DslType& type) {
  switch (type.index()) {
    case 0: out += "int"; return;
    case 1: out += "str"; return;
    case 2: out += "float"; return;
    case 3: out += "any"; return;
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
