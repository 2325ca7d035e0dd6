// The conversions between core values and Python objects: messages in the value form's Python
// shape (dicts, lists, tuples, str), the document form, and JSON values from plain Python trees.
// Every function returns a new object or value owned by the caller, or nothing with a Python
// exception set. Conversions from Python fail with ValueError carrying the conversion's text.
#pragma once

#include <Python.h>

#include <memory>
#include <optional>
#include <vector>

#include "json_text/json_value.hpp"
#include "python/ref.hpp"
#include "parser/model.hpp"
#include "parser/reader.hpp"

namespace tarnwick::python {

// The messages of a notation text, built while it is read: data records go from views of the
// text to Python str objects without being copied into messages first. On a reader error,
// ValueError with its text.
Ref notation_to_python(std::string_view text);

// The sink behind notation_to_python, for a reader that hands blocks over piece by piece: the
// message dicts completed since the last call, as parse builds them. After a failed Python call
// the sink ignores the rest, and take_messages returns nothing with the exception set.
class PythonMessageSink : public BlockSink {
 public:
  virtual Ref take_messages() = 0;
};

// text_bytes: about how much text the sink will see, to size its str cache.
std::unique_ptr<PythonMessageSink> new_python_message_sink(std::size_t text_bytes);

// One message from a single-item mapping (or fails); not a list of messages.
std::optional<AgentMessage> message_from_python(PyObject* obj);

// The notation of a message built of exact dicts, lists, tuples, strs, bools and ints, written
// straight from the objects, with the bytes of message_from_python then serialize_message.
// nullopt, with no error set, for any other message and for any message that path would
// refuse or fail to read: the caller takes that path, which reports the error.
std::optional<Ref> serialize_plain(PyObject* obj);

// The document form of messages as dicts and lists, built while the export walks them. Past the
// export's size limit, ValueError "Document too large: ...". text_bytes: the size of the text
// the messages were read from (in place, see parser/message_views.hpp), to size the str caches.
Ref document_to_python(const std::vector<MessageView>& messages, std::size_t text_bytes);

// A JSON value from any Python tree of JSON-like values (None, bool, int, float, str, list,
// dict). Containers may nest kMaxJsonDepth deep, like the JSON reader allows.
std::optional<JsonValue> json_value_from_python(PyObject* obj);

// For a document the import may read in place through PythonTree, the import's rough size of
// its JSON text (import_walk::json_text_size's); nullopt for any other. Such a document is an
// exact dict made only of exact dicts with str keys, lists, strs, ints within 64 bits, floats,
// bools and None, within the conversion's depth. Everything else, including whatever the
// conversion refuses, goes through json_value_from_python. Sets no error.
std::optional<std::size_t> plain_document_size(PyObject* obj);

}  // namespace tarnwick::python
