// The document export straight into Python objects: the core's walk hands the document over in
// final order, and each value becomes its dict, list, str, int or float at once, with no JSON
// tree in between.
#include <cmath>
#include <vector>

#include "document/exporter.hpp"
#include "json_text/numbers.hpp"
#include "python/convert.hpp"
#include "python/str_cache.hpp"

namespace tarnwick::python {

namespace {

// The keys of small documents, kept from call to call: a small call has too few keys to fill a
// cache of its own, but its labels, field names and the document's words mostly come again in
// the next call, and a kept str also keeps its hash. 256 slots of at most 64 bytes, made on first
// use and never freed (freeing them at exit would come after the interpreter is gone); only the
// one interpreter the module admits uses them, under its lock.
StrCache<64>& lasting_keys() {
  static auto* const keys = new StrCache<64>(256 * 64);
  return *keys;
}

// After a failed Python call every later call is ignored and take() gives nothing, with the
// exception of the failure set.
class PythonEmitter {
 public:
  static constexpr bool kWritesKeysAsText = false;

  explicit PythonEmitter(std::size_t input_bytes)
      : own_keys_(input_bytes), keys_(own_keys_.has_slots() ? own_keys_ : lasting_keys()), cells_(input_bytes) {
    frames_.reserve(16);  // deeper documents grow it; most never do
  }

  void begin_object() { open(Ref::steal(PyDict_New()), true); }
  void begin_array() { open(Ref::steal(PyList_New(0)), false); }
  void end_object() { close(); }
  void end_array() { close(); }
  // The walk keeps every text it hands over where it is until it ends.
  void key(std::string_view k) {
    if (!ok_) return;
    key_ = keys_by_address_.get(k, keys_);
    ok_ = key_ != nullptr;
  }
  void key(std::string_view k, std::string_view /*rendered*/) { key(k); }
  void string(std::string_view s) {
    if (ok_) add(cells_.get(s));
  }
  void boolean(bool b) { add(Ref::borrow(b ? Py_True : Py_False)); }
  void null() { add(Ref::borrow(Py_None)); }
  void scalar_cell(const DslType& type, std::string_view cell) {
    if (!ok_) return;
    if (std::holds_alternative<Int>(type)) {
      if (auto value = read_int_cell(cell)) return add(Ref::steal(PyLong_FromLongLong(*value)));
    } else if (std::holds_alternative<Float>(type)) {
      if (auto value = read_float_cell(cell)) {
        return add(std::isfinite(*value) ? Ref::steal(PyFloat_FromDouble(*value)) : Ref::borrow(Py_None));
      }
    }
    string(cell);
  }

  Ref take() { return ok_ ? std::move(root_) : Ref(); }
  // Empties what was built for another run; false after a failed Python call, whose error stands.
  bool reset() {
    if (!ok_) return false;
    root_ = Ref();
    frames_.clear();
    key_ = nullptr;
    return true;
  }

 private:
  struct Frame {
    PyObject* container;  // borrowed: held by its parent, or by root_
    bool is_dict;
  };

  void add(Ref value) {
    if (!ok_ || !value) {
      ok_ = false;
      return;
    }
    if (frames_.empty()) {
      root_ = std::move(value);
      return;
    }
    const Frame& frame = frames_.back();
    ok_ = (frame.is_dict ? PyDict_SetItem(frame.container, key_, value.get())
                         : PyList_Append(frame.container, value.get())) == 0;
  }

  void open(Ref container, bool is_dict) {
    PyObject* const object = container.get();
    add(std::move(container));
    if (ok_) frames_.push_back({object, is_dict});
  }

  void close() {
    if (ok_) frames_.pop_back();
  }

  Ref root_;
  std::vector<Frame> frames_;
  KeysByAddress keys_by_address_;
  PyObject* key_ = nullptr;  // borrowed from keys_by_address_, used by the next add()
  bool ok_ = true;
  StrCache<64> own_keys_;  // sized for the input; without slots below a small input
  StrCache<64>& keys_;     // own_keys_, or the lasting keys when own_keys_ has no slots
  StrCache<16> cells_;
};

}  // namespace

Ref document_to_python(const std::vector<MessageView>& messages, std::size_t text_bytes) {
  PythonEmitter emit(text_bytes);
  if (auto failure = export_document(messages, emit)) {
    PyErr_Clear();  // a failed Python call, if any, gives way to the size limit's error
    set_error(*failure);
    return {};
  }
  return emit.take();
}

}  // namespace tarnwick::python
