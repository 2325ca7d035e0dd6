// The cells of the Toolbox's answers, where a cell must give back what the tool returned: a text
// in its lossless form (an empty one as ""), a dict, list, tuple or set as compact JSON text, a
// bool as true or false, an Enum member as its value. None is an empty cell (the layout's rule).
// nan and the infinities, which neither form carries, are refused with the output's name.
#pragma once

#include <Python.h>

#include <string>
#include <string_view>
#include <vector>

#include "python/ref.hpp"
#include "parser/model.hpp"

namespace tarnwick::python {

class LosslessCells {
 public:
  // The cell of value under the output named output. line_start for the first cell of a line,
  // where a JSON array would read as a block header. False with a Python error set.
  bool write(PyObject* value, std::string_view output, bool line_start, std::string& cell);

 private:
  bool json_text(PyObject* value, std::string& out);

  Ref dumps_;    // json.dumps, imported for the first container
  Ref options_;  // its keyword arguments
};

// 1 when a dict is one value rather than a record by output name: under the lone output result
// (not a reference), or when it has keys and no output names any of them; -1 with an error set.
int dict_is_one_value(const std::vector<FunctionParam>& outputs, PyObject* dict);

}  // namespace tarnwick::python
