"""Calling libtarnwick.so from Python through ctypes alone: no extension module, no build step.

    python3 examples/ctypes_example.py [path/to/libtarnwick.so]

Without a path the library is looked up the way the system loader does (after an install,
`ldconfig` makes it findable). The Tarnwick class is a pattern to copy: every returned pointer is
freed exactly once, and a NULL result becomes ValueError.
"""

import ctypes
import ctypes.util
import json
import pathlib
import sys


class Tarnwick:
    """The four conversions of the C interface, taking and returning str (and JSON as Python values)."""

    def __init__(self, path):
        self._lib = ctypes.CDLL(path)
        for name in ("tarnwick_parse", "tarnwick_serialize", "tarnwick_to_json", "tarnwick_from_json"):
            function = getattr(self._lib, name)
            function.argtypes = [ctypes.c_char_p]
            # c_void_p, not c_char_p: ctypes would turn a c_char_p result into bytes and drop the
            # pointer, which could then never be given back to tarnwick_free_string.
            function.restype = ctypes.c_void_p
        self._lib.tarnwick_free_string.argtypes = [ctypes.c_void_p]
        self._lib.tarnwick_free_string.restype = None

    def _call(self, name, text):
        if "\0" in text:
            # A C string ends at the first NUL: the library would silently see a shorter text.
            raise ValueError(f"{name}: the text holds a NUL character")
        pointer = getattr(self._lib, name)(text.encode("utf-8"))
        if pointer is None:  # the only failure signal; the C interface keeps no error text
            raise ValueError(f"{name} rejected its input")
        try:
            return ctypes.string_at(pointer).decode("utf-8")
        finally:
            self._lib.tarnwick_free_string(pointer)

    def parse(self, notation):
        """Notation text -> list of messages in the value form."""
        return json.loads(self._call("tarnwick_parse", notation))

    def serialize(self, message):
        """One message in the value form -> its notation block."""
        return self._call("tarnwick_serialize", json.dumps(message, ensure_ascii=False))

    def to_json(self, notation):
        """Notation text -> the JSON document (records nested where they are linked)."""
        return json.loads(self._call("tarnwick_to_json", notation))

    def from_json(self, document):
        """Any JSON value -> notation text."""
        return self._call("tarnwick_from_json", json.dumps(document, ensure_ascii=False))


def compact(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"))


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else ctypes.util.find_library("tarnwick")
    if path is None:
        sys.exit("libtarnwick.so not found: pass its path as the first argument")
    tarnwick = Tarnwick(path)
    notation = (pathlib.Path(__file__).parent / "conversation.twk").read_text(encoding="utf-8")

    messages = tarnwick.parse(notation)
    print("messages:", ", ".join(next(iter(message)) for message in messages))
    call = messages[3]["Call"]
    print("call:", call["function_name"], compact(call["arguments"]))

    document = tarnwick.to_json(notation)
    print("result:", compact(document["result"]))

    print(tarnwick.serialize({"Call": {"function_name": "get_weather", "arguments": [["city", "Zürich"]]}}), end="")
    print(tarnwick.from_json({"result": {"status": "SUCCESS", "error": None, "data": [{"temp_c": 21, "sky": "clear"}]}}),
          end="")

    for bad in ("[CALL]\ngetWeather\n", "[CALL]\n[f\0]\n"):
        try:
            tarnwick.parse(bad)
        except ValueError as error:
            print("error:", error)


if __name__ == "__main__":
    main()
