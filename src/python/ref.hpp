// An owned strong reference to a Python object. Raw PyObject* elsewhere in the module is borrowed.
// Only the Python module includes this; the core never sees Python.h.
#pragma once

#include <Python.h>

#include <utility>

namespace tarnwick::python {

class Ref {  // exactly one strong reference, or none
 public:
  static Ref steal(PyObject* o) noexcept { return Ref(o); }               // o: new reference
  static Ref borrow(PyObject* o) noexcept { return Ref(Py_XNewRef(o)); }  // o: borrowed
  Ref() = default;
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Ref& operator=(Ref&& o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() { Py_XDECREF(p_); }

  PyObject* get() const noexcept { return p_; }
  PyObject* release() noexcept { return std::exchange(p_, nullptr); }  // hand to CPython
  explicit operator bool() const noexcept { return p_ != nullptr; }

 private:
  explicit Ref(PyObject* o) noexcept : p_(o) {}
  PyObject* p_ = nullptr;
};

}  // namespace tarnwick::python
