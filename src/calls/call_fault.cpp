/*
 * Turns a fault into its name by using the enumerator's value as a table index, so the names must
 * stand in the enum's order.
 */
#include "calls/call_fault.hpp"

#include <array>

namespace tarnwick {

std::string_view call_fault_name(CallFault fault) {
  static constexpr std::array<std::string_view, 16> kNames = {
      "Unreadable",      "UnknownFunction", "UnknownArgument", "RepeatedArgument", "MissingArgument", "WrongType",
      "NotInEnum",       "OutOfRange",      "NotMultiple",     "WrongLength",      "PatternMismatch", "NotUnique",
      "NoAlternative",   "Unchecked",       "CutCall",         "StrayLine",
  };
  const auto index = static_cast<std::size_t>(fault);
  // A value of 16 or more, possible through a cast, gives "Unreadable" instead of an out-of-bounds
  // read.
  return index < kNames.size() ? kNames[index] : std::string_view("Unreadable");
}

}  // namespace tarnwick
