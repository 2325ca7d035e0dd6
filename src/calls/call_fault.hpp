// The kinds of fault that refuse a call, for a caller that acts on them (asks again, fills in a
// default, reports); the error's text says the same to the agent. Names are stable: append only.
#pragma once

#include <cstdint>
#include <string_view>

namespace tarnwick {

enum class CallFault : std::uint8_t {
  Unreadable,        // the reply's notation does not read, or the reply is doubtful as a whole
  UnknownFunction,   // no tool of the catalogue has the name
  UnknownArgument,   // an argument or member the tool's schema does not allow
  RepeatedArgument,  // an argument given twice
  MissingArgument,   // a required argument or member is absent
  WrongType,         // a value of a type the schema does not take, or a text that gives none
  NotInEnum,         // a value outside an enum or unlike a const
  OutOfRange,        // a number beyond a minimum or maximum
  NotMultiple,       // a number that is not a multiple of multipleOf
  WrongLength,       // a text's length, or an array's items or an object's members, out of bounds
  PatternMismatch,   // a text (or a member's name) that does not match its pattern
  NotUnique,         // an array whose items must be unique and are not
  NoAlternative,     // anyOf, oneOf, not, contains, a name schema: no fitting alternative
  Unchecked,         // a value the schema cannot be checked against (budget, depth, an engine limit)
  CutCall,           // the reply ended inside an open fence: the call may be cut
  StrayLine,         // an argument line after the call's blank line inside a fence
};

// "UnknownFunction", "NotInEnum", ...
std::string_view call_fault_name(CallFault fault);

}  // namespace tarnwick
