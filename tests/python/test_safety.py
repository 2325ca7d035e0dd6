# Hostile Python objects: containers that contain themselves or change while they are read,
# protocol methods that raise or lie, isinstance tests that fail. Every case must end in a
# Python exception or a result, never in a crash; errors of user code keep their identity.
import sys
from collections.abc import Mapping, Sequence

import pytest
import tarnwick

from conftest import collect_unraisable


def call(records):
    return {"Call": {"function_name": "f", "arguments": records}}


def test_self_containing_containers():
    loop = []
    loop.append(loop)
    with pytest.raises(ValueError, match="^unexpected type: 'list' object cannot be converted to 'str'$"):
        tarnwick.serialize({"Data": {"records": loop}})
    cycle = {}
    cycle["a"] = cycle
    with pytest.raises(ValueError, match="^value nests deeper than 127 levels$"):
        tarnwick.from_json(cycle)
    message = {"Call": {}}
    message["Call"]["function_name"] = message
    with pytest.raises(ValueError, match="^unexpected type: 'dict' object cannot be converted to 'str'$"):
        tarnwick.serialize(message)


def test_million_deep_records_are_refused_quickly():
    deep = []
    for _ in range(10**6):
        deep = [deep]
    with pytest.raises(ValueError):
        tarnwick.serialize({"Data": {"records": deep}})


def test_conversion_near_the_interpreter_recursion_limit():
    nested = None
    for _ in range(120):
        nested = [nested]

    def descend(n):
        if n == 0:
            try:
                return tarnwick.from_json({"k": nested})
            except ValueError as error:
                return str(error)
        return descend(n - 1)

    def attempt(margin):
        try:
            return descend(sys.getrecursionlimit() - depth - margin)
        except RecursionError:  # the interpreter's own check, before or at the call
            return "refused"

    depth, frame = 0, sys._getframe()
    while frame is not None:
        depth, frame = depth + 1, frame.f_back
    # Somewhere in this range the module's own recursion check starts to refuse.
    outcomes = {attempt(margin) for margin in range(0, 160)}
    assert "" in outcomes
    assert all(o in ("", "refused") or o.startswith("RecursionError: ") for o in outcomes), outcomes


class KeepsValues(dict):
    """A dict whose values() hands out a list it keeps, so item conversion can empty it."""

    def values(self):
        self.kept = list(super().values())
        return self.kept


def test_values_list_emptied_while_read():
    class Empties:
        def __bool__(self):
            block.kept.clear()
            return True

    params = [{"name": "a", "param_type": "Int", "required": Empties()}]
    block = KeepsValues(name="f", description="", inputs=params, outputs=[])
    with pytest.raises(ValueError, match="^IndexError: list index out of range$"):
        tarnwick.serialize({"Functions": {"functions": [block]}})


def test_sequence_that_lies_about_its_length():
    class Liar(Sequence):
        def __len__(self):
            return 5

        def __getitem__(self, i):
            if i >= 2:
                raise IndexError(i)
            return ("k", "v")

    with pytest.raises(ValueError, match="^IndexError: 2$"):
        tarnwick.serialize(call(Liar()))
    with pytest.raises(ValueError, match="^IndexError: 2$"):
        tarnwick.from_json({"call": {"function": "f", "arguments": {"a": Liar()}}})


def test_outer_list_emptied_by_an_item():
    outer = []

    class Empties(Sequence):
        def __len__(self):
            outer.clear()
            return 0

        def __getitem__(self, i):
            raise IndexError(i)

    outer.extend([Empties(), "dropped", "also dropped"])
    with pytest.raises(ValueError, match="^IndexError: list index out of range$"):
        tarnwick.from_json({"call": {"function": "f", "arguments": {"a": outer}}})


def test_outer_dict_changed_by_a_value_converts_its_snapshot():
    document = {}

    class Changes(Mapping):
        def __len__(self):
            document.clear()
            document["intruder"] = 1
            return 0

        def __iter__(self):
            return iter(())

        def __getitem__(self, key):
            raise KeyError(key)

    arguments = {"a": Changes(), "b": "kept"}
    document["call"] = {"function": "f", "arguments": arguments}
    assert tarnwick.from_json(document) == "[CALL]\n[f]\na:{}\nb:kept\n\n"


class Key(str):
    def __eq__(self, other):
        raise RuntimeError("eq")

    def __hash__(self):
        raise RuntimeError("hash")


class Pairs(Mapping):
    """A mapping that never hashes or compares its keys."""

    def __init__(self, **items):
        self.items_ = [(Key(k), v) for k, v in items.items()]

    def keys(self):
        return [k for k, _ in self.items_]

    def values(self):
        return [v for _, v in self.items_]

    def __len__(self):
        return len(self.items_)

    def __iter__(self):
        return iter(self.keys())

    def __getitem__(self, key):
        return next(v for k, v in self.items_ if str.__eq__(k, key))


def test_keys_that_misbehave_in_eq_and_hash():
    # Keys are compared by their text, never through __eq__ or __hash__.
    message = Pairs(Call=Pairs(function_name="f", arguments=[]))
    assert tarnwick.serialize(message) == "[CALL]\n[f]\n"
    assert tarnwick.from_json({"call": Pairs(function="g")}) == "[CALL]\n[g]\n\n"


class NoClass:
    @property
    def __class__(self):
        raise RuntimeError("no class")


def test_failing_isinstance_is_unraisable_and_counts_as_false():
    with collect_unraisable() as seen:
        with pytest.raises(ValueError, match="^unsupported type NoClass$"):
            tarnwick.from_json(NoClass())
    assert [type(u.exc_value) for u in seen] == [RuntimeError, RuntimeError]  # Sequence, then Mapping
    with collect_unraisable() as seen:
        with pytest.raises(ValueError, match="^expected either a str or dict for enum$"):
            tarnwick.serialize(NoClass())
    assert len(seen) == 1


def test_user_errors_in_conversions_keep_their_identity():
    raised = LookupError("custom")

    class Raises(Mapping):
        def __len__(self):
            raise raised

        def __iter__(self):
            return iter(())

        def __getitem__(self, key):
            raise KeyError(key)

    with pytest.raises(ValueError, match="^LookupError: custom$") as caught:
        tarnwick.serialize(Raises())
    assert caught.value.__cause__ is raised
    with pytest.raises(ValueError) as caught:
        tarnwick.from_json({"x": Raises()})
    assert caught.value.__cause__ is raised


@pytest.mark.parametrize("fn", [tarnwick.serialize, tarnwick.from_json], ids=["serialize", "from_json"])
def test_keyboard_interrupt_is_not_a_conversion_error(fn):
    class Interrupts(Mapping):
        def __len__(self):
            raise KeyboardInterrupt

        def __iter__(self):
            return iter(())

        def __getitem__(self, key):
            raise KeyError(key)

    with pytest.raises(KeyboardInterrupt):
        fn({"Call": Interrupts()} if fn is tarnwick.serialize else [Interrupts()])


class Everything:
    def __getattr__(self, name):
        return self

    def __call__(self):
        pass


def test_getattr_that_returns_anything():
    with pytest.raises(TypeError, match="^'Everything' object cannot be converted to 'str'$"):
        tarnwick.tool(Everything())


def test_getattr_that_raises_unusual_errors():
    class Hostile:
        def __getattr__(self, name):
            raise ZeroDivisionError(name)

    with pytest.raises(ZeroDivisionError, match="__tarnwick__"):
        tarnwick.serialize_result(Hostile(), 1)
    with pytest.raises(ZeroDivisionError, match="__name__"):
        tarnwick.tool(Hostile())


def test_no_exception_is_left_behind():
    # A failed call must not leave an exception set for the next successful one.
    for bad in (lambda: tarnwick.serialize("Call"), lambda: tarnwick.from_json(object()),
                lambda: tarnwick.parse("[CALL]\nx\n")):
        with pytest.raises(ValueError):
            bad()
        assert tarnwick.parse("[DATA]\n") == [{"Data": {"schema_label": None, "records": []}}]
    assert sys.exc_info() == (None, None, None)


@pytest.mark.parametrize("call", [
    lambda: tarnwick.parse("[SCHEMA:T]\na:int\n[DATA]\n1\n"),
    lambda: tarnwick.parse("[SCHEMA:T]\n\n"),
    lambda: tarnwick.to_json("[SCHEMA:T]\na:int\n[DATA]\n1\n"),
    lambda: tarnwick.to_json("[RESULT]\n"),
], ids=["parse", "parse-fails", "to-json", "to-json-fails"])
@pytest.mark.parametrize("enabled", [True, False])
def test_the_collector_state_survives_every_call(call, enabled):
    import gc
    (gc.enable if enabled else gc.disable)()
    try:
        try:
            call()
        except ValueError:
            pass
        assert gc.isenabled() is enabled
    finally:
        gc.enable()
