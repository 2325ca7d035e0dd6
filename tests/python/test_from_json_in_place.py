# from_json reads a document of exact dicts, lists, strs, ints, floats, bools and None in place;
# any other document goes through a JSON tree first. Both roads must give the same notation and
# the same errors, and the notation the C face gives for the document's JSON text.
import ctypes
import json
import math
from collections import OrderedDict

import pytest
import tarnwick
from hypothesis import HealthCheck, given, settings, strategies as st

from conftest import BUILD_DIR

SETTINGS = settings(max_examples=100, deadline=None, suppress_health_check=[HealthCheck.too_slow])

_library = ctypes.CDLL(str(BUILD_DIR / "libtarnwick.so"))
_library.tarnwick_from_json.restype = ctypes.c_void_p
_library.tarnwick_from_json.argtypes = [ctypes.c_char_p]
_library.tarnwick_free_string.argtypes = [ctypes.c_void_p]


def c_from_json(document):
    """The C face's notation of the document's JSON text; None where it refuses it."""
    pointer = _library.tarnwick_from_json(json.dumps(finite(document), allow_nan=False).encode())
    if pointer is None:
        return None
    try:
        return ctypes.string_at(pointer).decode()
    finally:
        _library.tarnwick_free_string(pointer)


def finite(value):
    """The value as the conversion to JSON sees it: floats that are not finite are null."""
    if isinstance(value, float) and not math.isfinite(value):
        return None
    if isinstance(value, dict):
        return {k: finite(v) for k, v in value.items()}
    if isinstance(value, list):
        return [finite(v) for v in value]
    return value


class Document(dict):
    """A dict subclass: from_json takes it through the JSON tree, not in place."""


def from_json_or_error(document):
    try:
        return tarnwick.from_json(document)
    except ValueError as error:
        return error.args


# Keys from a small set, so that rows share key objects (and the order a first row set); the
# same texts as new str objects, which share nothing; and any text.
KEY_NAMES = ["ID", "a", "b", "c", "name", "é", "@up.ID", "Z", "x|y", ""]
keys = st.one_of(
    st.sampled_from(KEY_NAMES),
    st.sampled_from(KEY_NAMES).map(lambda k: (k + "\0")[:-1]),
    st.text(max_size=4),
)
scalars = st.one_of(
    st.none(),
    st.booleans(),
    st.integers(-2**63, 2**64 - 1),
    st.sampled_from([0, -1, 2**63 - 1, 2**63, -2**63, 2**64 - 1]),
    st.floats(),
    st.sampled_from([0.0, -0.0, 1e16, 1.5e-7, 1e300, 5e-324, 0.1]),
    st.text(max_size=8),
    st.sampled_from(["", "ab|c", "line\nbreak", "\r\n", "{\"a\": [{\"b\": 1}]}", "Zürich €", "😀"]),
)
values = st.recursive(
    scalars,
    lambda inner: st.one_of(st.lists(inner, max_size=4), st.dictionaries(keys, inner, max_size=5)),
    max_leaves=5,
)


@st.composite
def rows(draw, depth=0):
    """Rows of one table: the same keys in the same order mostly, sometimes fewer, more or
    reordered, with nested records and arrays of records now and then."""
    names = draw(st.lists(keys, min_size=0, max_size=18 if depth == 0 else 4, unique=True))
    table = []
    for _ in range(draw(st.integers(1, 5))):
        own = list(names)
        change = draw(st.integers(0, 5))
        if change == 0 and own:
            own.pop(draw(st.integers(0, len(own) - 1)))
        elif change == 1:
            own = draw(st.permutations(own))
        elif change == 2:
            own.append(draw(keys))
        row = {}
        for name in own:
            roll = draw(st.integers(0, 9))
            if roll == 0 and depth < 2:
                row[name] = draw(rows(depth + 1))[0]
            elif roll == 1 and depth < 2:
                row[name] = draw(rows(depth + 1))
            else:
                row[name] = draw(values)
        table.append(row)
    return table


@st.composite
def documents(draw):
    """Tables beside plain members, an object of tables, a member holding JSON text, a result
    whose rows vary, a kind and spec, a call."""
    shape = draw(st.sampled_from(["tables", "result", "kind", "call"]))
    document = {}
    for name in draw(st.lists(st.sampled_from(["staff", "teams", "é", "ID"]), max_size=3, unique=True)):
        document[name] = draw(rows())
    for name in draw(st.lists(st.sampled_from(["count", "ok", "misc", "text"]), max_size=3, unique=True)):
        document[name] = draw(values)
    if draw(st.booleans()):
        document["inner"] = {"orders": draw(rows()), "note": draw(values)}
    if draw(st.booleans()):
        document["as_text"] = json.dumps(finite({"lines": draw(rows())}))
    if shape == "result":
        document["result"] = {"status": draw(st.sampled_from(["success", "Error", 3])), "error": draw(values),
                              "data": draw(st.one_of(rows(), values))}
    elif shape == "kind":
        document.update(apiVersion="v1", kind=draw(st.sampled_from(["Pod", 1])), spec=draw(rows())[0])
    elif shape == "call":
        document["call"] = {"function": draw(st.sampled_from(["f", None])), "arguments": draw(values)}
    order = draw(st.permutations(list(document)))
    return {key: document[key] for key in order}


@SETTINGS
@given(documents())
def test_in_place_matches_the_json_tree_and_the_c_face(document):
    in_place = from_json_or_error(document)
    assert in_place == from_json_or_error(Document(document))
    expected = c_from_json(document)
    if expected is not None:  # the C face also refuses notation it cannot hand out (a NUL byte)
        assert in_place == expected


# Values the conversion refuses, and values it reads that are not plain: each anywhere in a
# document gives the error it gives alone, or the notation of its plain equal.
REFUSED = [2**64, -2**63 - 1, 2**128, b"x", bytearray(b"x"), object(), 1j, {1: 2}, {"\udc80": 1}, "\udc80"]


class Count(int):
    pass


class Ratio(float):
    pass


class Text(str):
    pass


NOT_PLAIN = [
    ((1, "a"), [1, "a"]),
    (Count(7), 7),
    (Ratio(0.5), 0.5),
    (Text("t"), "t"),
    (OrderedDict(b=1, a=2), {"b": 1, "a": 2}),
    (Document(ID=3), {"ID": 3}),
]


def containers(value):
    """Every dict and list in value, value first when it is one."""
    found = []
    pending = [value]
    while pending:
        item = pending.pop()
        if isinstance(item, dict):
            found.append(item)
            pending.extend(item.values())
        elif isinstance(item, list):
            found.append(item)
            pending.extend(item)
    return found


def put(data, document, value):
    """Puts value into one of the document's containers, chosen by data."""
    target = data.draw(st.sampled_from(containers(document)))
    if isinstance(target, dict):
        target[data.draw(st.sampled_from(KEY_NAMES))] = value
    else:
        target.insert(data.draw(st.integers(0, len(target))), value)


def alone_error(value):
    with pytest.raises(ValueError) as caught:
        tarnwick.from_json({"k": value})
    return caught.value.args


@SETTINGS
@given(st.data(), documents(), st.sampled_from(REFUSED))
def test_a_refused_value_anywhere_raises_its_error(data, document, value):
    put(data, document, value)
    with pytest.raises(ValueError) as caught:
        tarnwick.from_json(document)
    assert caught.value.args == alone_error(value)


@SETTINGS
@given(st.data(), documents(), st.sampled_from(NOT_PLAIN))
def test_a_value_that_is_not_plain_reads_as_its_plain_equal(data, document, pair):
    odd, plain = pair
    put(data, document, odd)
    with_odd = from_json_or_error(document)
    for target in containers(document):
        items = target.items() if isinstance(target, dict) else enumerate(target)
        for place, item in list(items):
            if item is odd:
                target[place] = plain
    assert with_odd == from_json_or_error(document)


@pytest.mark.parametrize("levels, fits", [(127, True), (128, False)])
def test_records_nest_as_deep_as_the_conversion_allows(levels, fits):
    document = {"ID": 0}
    for _ in range(levels - 1):
        document = {"a": document}
    if fits:
        assert tarnwick.from_json(document) == tarnwick.from_json(Document(document))
    else:
        with pytest.raises(ValueError, match="^value nests deeper than 127 levels$"):
            tarnwick.from_json(document)
