// How the conversions from Python objects fail: tarnwick.Error (a ValueError) with one text, coded
// as the C face codes the same fault in JSON text (NotOneMessage for messages, InvalidJson for
// documents). Each returns false so a reader can write `return fail(...)`.
#pragma once

#include <Python.h>

#include <string>
#include <string_view>

#include "python/binding.hpp"

namespace tarnwick::python {

inline bool fail(std::string_view text, ErrorCode code = ErrorCode::NotOneMessage) {
  set_error(code, text);
  return false;
}

// The Python call just made failed: report its exception as the host error.
inline bool fail_host() {
  convert_to_host_error();
  return false;
}

// "unexpected type: 'int' object cannot be converted to 'str'"
inline bool fail_unexpected_type(PyObject* obj, std::string_view kind, ErrorCode code = ErrorCode::NotOneMessage) {
  return fail("unexpected type: " + conversion_error_text(obj, kind), code);
}

inline constexpr std::string_view kMappingKind = "Mapping";
inline constexpr std::string_view kSequenceKind = "Sequence";

}  // namespace tarnwick::python
