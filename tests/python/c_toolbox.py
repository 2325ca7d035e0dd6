"""The C toolbox through ctypes, for tests that hold it to the Python face."""
import ctypes
import json

from conftest import BUILD_DIR


class CError(ctypes.Structure):
    _fields_ = [("code", ctypes.c_int), ("line", ctypes.c_size_t), ("offset", ctypes.c_size_t),
                ("message", ctypes.c_char * 256)]


def load():
    library = ctypes.CDLL(str(BUILD_DIR / "libtarnwick.so"))
    p, e = ctypes.c_void_p, ctypes.POINTER(CError)
    for name, args in {
        "tarnwick_toolbox_new": [ctypes.c_char_p, ctypes.c_size_t, e],
        "tarnwick_toolbox_catalogue": [p], "tarnwick_toolbox_instructions": [p], "tarnwick_toolbox_definitions": [p],
        "tarnwick_toolbox_grammar": [p, ctypes.c_char_p, ctypes.c_int, e],
        "tarnwick_toolbox_calls": [p, ctypes.c_char_p, ctypes.c_size_t, e],
        "tarnwick_toolbox_answer": [p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_size_t, e],
        "tarnwick_toolbox_answers": [p, ctypes.c_char_p, ctypes.c_size_t, e],
        "tarnwick_toolbox_error_answer": [p, ctypes.c_char_p, ctypes.c_char_p],
        "tarnwick_toolbox_stream": [p], "tarnwick_call_stream_feed": [p, ctypes.c_char_p, ctypes.c_size_t, e],
        "tarnwick_call_stream_finish": [p, e],
    }.items():
        getattr(library, name).argtypes = args
        getattr(library, name).restype = p
    for name in ("tarnwick_free_string", "tarnwick_toolbox_free", "tarnwick_call_stream_free"):
        getattr(library, name).argtypes = [p]
        getattr(library, name).restype = None
    return library


class CBox:
    """The C toolbox, its strings decoded; a NULL answer raises CFault with the error's text."""

    def __init__(self, lib, definitions):
        self.lib = lib
        text = json.dumps(definitions).encode()
        error = CError()
        self.box = lib.tarnwick_toolbox_new(text, len(text), ctypes.byref(error))
        if not self.box:
            raise CFault(error.message.decode())

    def close(self):
        self.lib.tarnwick_toolbox_free(self.box)

    def _take(self, pointer, error=None):
        if not pointer:
            raise CFault(error.message.decode() if error is not None else "NULL")
        try:
            return ctypes.string_at(pointer).decode()
        finally:
            self.lib.tarnwick_free_string(pointer)

    def text(self, name):
        return self._take(getattr(self.lib, "tarnwick_toolbox_" + name)(self.box))

    def grammar(self, syntax, prose):
        error = CError()
        return self._take(self.lib.tarnwick_toolbox_grammar(self.box, syntax.encode(), prose, ctypes.byref(error)), error)

    def calls(self, reply):
        data, error = reply.encode(), CError()
        return json.loads(self._take(self.lib.tarnwick_toolbox_calls(self.box, data, len(data), ctypes.byref(error)), error))

    def streamed(self, reply, rng):
        data, error = reply.encode(), CError()
        stream = self.lib.tarnwick_toolbox_stream(self.box)
        calls = []
        try:
            at = 0
            while at < len(data):
                step = rng.randint(1, 9)
                piece = data[at:at + step]
                at += step
                calls += json.loads(self._take(self.lib.tarnwick_call_stream_feed(stream, piece, len(piece), ctypes.byref(error)), error))["calls"]
            calls += json.loads(self._take(self.lib.tarnwick_call_stream_finish(stream, ctypes.byref(error)), error))["calls"]
        finally:
            self.lib.tarnwick_call_stream_free(stream)
        return {"calls": calls}

    def answer(self, function, value):
        data, error = json.dumps(value, ensure_ascii=False).encode(), CError()
        return self._take(self.lib.tarnwick_toolbox_answer(self.box, function.encode(), data, len(data), ctypes.byref(error)), error)

    def answers(self, results):
        data, error = json.dumps(results, ensure_ascii=False).encode(), CError()
        return self._take(self.lib.tarnwick_toolbox_answers(self.box, data, len(data), ctypes.byref(error)), error)

    def error_answer(self, message):
        return self._take(self.lib.tarnwick_toolbox_error_answer(self.box, b"f", message.encode()))


class CFault(Exception):
    pass
