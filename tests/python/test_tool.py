# The tool decorator: what it reads from a function and its annotations, the text it stores in
# __tarnwick__, which failures it passes on unchanged, and how it stops on classes that reach
# themselves.
import inspect
import typing

import pytest
import tarnwick


class Address:
    city: str
    zip: int


class Person:
    name: str
    age: int
    home: Address


def find_people(city: str, limit: int = 10) -> list[Person]:
    """Find people living in a city."""


FIND_PEOPLE = (
    "[SCHEMA:Address]\nID:int|city:str|zip:int\n\n"
    "[FUNCTIONS]\n[find_people]\nDESC[Find people living in a city.]\nIN[city:str*|limit:int]\n"
    "OUT[name:str*|age:int*|home:@Address.ID*]\n\n"
)


def test_worked_example():
    assert tarnwick.tool(find_people) is find_people
    assert find_people.__tarnwick__ == FIND_PEOPLE
    assert find_people("Oslo") is None  # still callable as before


def test_decorating_twice_stores_the_same_text():
    def f(a: int) -> str:
        pass

    first = tarnwick.tool(f).__tarnwick__
    assert tarnwick.tool(f).__tarnwick__ == first


def functions_line(func, prefix):
    tarnwick.tool(func)
    return next(line for line in func.__tarnwick__.splitlines() if line.startswith(prefix))


class Empty:
    pass


class WithEmpty:
    inner: Empty


def no_return(): pass
def returns_int() -> int: pass
def returns_list_of_str() -> list[str]: pass
def returns_typing_list() -> typing.List[float]: pass
def returns_dict() -> dict: pass
def returns_none() -> None: pass
def returns_empty_class() -> Empty: pass
def returns_class_with_empty() -> WithEmpty: pass
def returns_optional() -> typing.Optional[int]: pass
def returns_nested_list() -> list[list[int]]: pass
def returns_forward_ref() -> "int": pass


@pytest.mark.parametrize(("func", "outputs"), [
    (no_return, "OUT[]"),
    (returns_int, "OUT[result:int*]"),
    (returns_list_of_str, "OUT[result:str*]"),
    (returns_typing_list, "OUT[result:float*]"),
    (returns_dict, "OUT[result:any*]"),
    (returns_none, "OUT[result:any*]"),
    (returns_empty_class, "OUT[]"),
    (returns_class_with_empty, "OUT[inner:@Empty.ID*]"),
    (returns_optional, "OUT[result:any*]"),
    (returns_nested_list, "OUT[result:int*]"),
    (returns_forward_ref, "OUT[result:int*]"),
], ids=lambda v: getattr(v, "__name__", v))
def test_outputs(func, outputs):
    assert functions_line(func, "OUT[") == outputs


def test_class_with_empty_annotations_gets_an_id_only_schema():
    tarnwick.tool(returns_class_with_empty)
    assert returns_class_with_empty.__tarnwick__.startswith("[SCHEMA:Empty]\nID:int\n\n[FUNCTIONS]\n")


class Point:
    x: int


def params_plain(a, b: int, c: str = "x", d: float = None, e: bool = True, f: list = (), g: dict = 0,
                 h: Point = None, i: "int" = 0): pass
def params_variadic(*args: int, **kwargs): pass


class Service:
    def method(self, q: str): pass


@pytest.mark.parametrize(("func", "inputs"), [
    (params_plain, "IN[a:any*|b:int*|c:str|d:float|e:any|f:any|g:any|h:any|i:any]"),
    (params_variadic, "IN[args:int*|kwargs:any*]"),
    (Service.method, "IN[self:any*|q:str*]"),
    (lambda: None, "IN[]"),
], ids=["plain", "variadic", "function-with-self", "none"])
def test_inputs(func, inputs):
    assert functions_line(func, "IN[") == inputs


def test_field_annotated_with_a_string_maps_by_its_text():
    class Quoted:
        n: "int"
        s: "text"

    def f() -> list[Quoted]: pass

    assert functions_line(f, "OUT[") == "OUT[n:int*|s:any*]"


def test_every_reached_class_gets_its_own_schema_in_completion_order():
    class Leaf:
        v: int

    class Branch:
        a: Leaf
        b: Leaf

    class Root:
        left: Branch
        leaf: Leaf

    def f() -> Root: pass

    tarnwick.tool(f)
    headers = [line for line in f.__tarnwick__.splitlines() if line.startswith("[SCHEMA:")]
    assert headers == ["[SCHEMA:Leaf]", "[SCHEMA:Leaf]", "[SCHEMA:Branch]", "[SCHEMA:Leaf]"]


@pytest.mark.parametrize(("doc", "description"), [
    (None, "DESC[No description provided]"),
    ("", "DESC[]"),
    ("  padded  ", "DESC[  padded  ]"),
    # Line breaks are folded to spaces, so the stored text reads back.
    ("First line.\n\n    Details [x]\r\n", "DESC[First line.      Details [x] ]"),
])
def test_description(doc, description):
    def f(): pass

    f.__doc__ = doc
    assert functions_line(f, "DESC[") == description
    assert tarnwick.parse(f.__tarnwick__)[-1]["Functions"]["functions"][0]["name"] == "f"


def test_multi_line_doc_string_still_serializes_results():
    def f() -> int:
        """Adds.

        Returns a number.
        """

    tarnwick.tool(f)
    assert tarnwick.serialize_result(f, 1).startswith("[RESULT]\n[result:int]\n1\n")


def test_doc_read_failure_gives_the_default():
    class NoDoc(type):
        @property
        def __doc__(cls):
            raise RuntimeError("no doc")

    class Tool(metaclass=NoDoc):  # a class is a callable that typing and inspect both accept
        def __init__(self, x: int): pass

    assert functions_line(Tool, "DESC[") == "DESC[No description provided]"
    assert functions_line(Tool, "IN[") == "IN[x:int*]"


def test_parameter_annotation_without_a_usable_name():
    class NoName:
        def __getattr__(self, name):
            raise AttributeError(name)

    def f(a: NoName()): pass  # __name__ raises: discarded, the type stays any

    assert functions_line(f, "IN[") == "IN[a:any*]"


class NameIs:
    def __init__(self, name):
        self.__name__ = name


class Named:
    """A callable whose name and doc string may be anything."""

    def __init__(self, name, doc=None):
        self.__name__ = name
        self.__doc__ = doc

    def __call__(self): pass


def named(name, doc=None):
    return Named(name, doc)


TYPE_ERRORS = [
    pytest.param(named(5), "'int' object cannot be converted to 'str'", id="name-int"),
    pytest.param(named("f", doc=b"x"), "'bytes' object cannot be converted to 'str'", id="doc-bytes"),
]


@pytest.mark.parametrize(("func", "message"), TYPE_ERRORS)
def test_values_that_must_be_str(func, message):
    with pytest.raises(TypeError) as caught:
        tarnwick.tool(func)
    assert caught.value.args == (message,)
    assert not hasattr(func, "__tarnwick__")


def test_annotation_name_must_be_str():
    def f(a: NameIs(3)): pass

    with pytest.raises(TypeError, match=r"^'int' object cannot be converted to 'str'$"):
        tarnwick.tool(f)


def test_annotations_that_must_be_a_dict():
    class Weird:
        __annotations__ = [("a", int)]

    def f() -> Weird: pass

    with pytest.raises(TypeError, match=r"^'list' object cannot be converted to 'dict'$"):
        tarnwick.tool(f)


def test_annotation_key_must_be_str():
    class Keys:
        pass

    Keys.__annotations__ = {1: int}

    def f() -> list[Keys]: pass

    with pytest.raises(TypeError, match=r"^'int' object cannot be converted to 'str'$"):
        tarnwick.tool(f)


def test_items_of_parameters_must_be_tuples():
    class FakeSignature:
        class parameters:
            @staticmethod
            def items():
                return [["a", None]]

    import inspect

    def f(): pass

    original = inspect.signature
    inspect.signature = lambda func: FakeSignature
    try:
        with pytest.raises(TypeError, match=r"^'list' object cannot be converted to 'tuple'$"):
            tarnwick.tool(f)
    finally:
        inspect.signature = original


PROPAGATED = [
    pytest.param(iter, ValueError, id="no-signature"),  # inspect.signature of a builtin without one
    pytest.param(object(), AttributeError, id="no-name"),
    pytest.param(Service().method, AttributeError, id="bound-method-takes-no-attributes"),
]


@pytest.mark.parametrize(("func", "error"), PROPAGATED)
def test_python_errors_propagate(func, error):
    with pytest.raises(error):
        tarnwick.tool(func)


def test_undefined_forward_reference_raises_name_error():
    def f() -> "Undefined": pass

    with pytest.raises(NameError):
        tarnwick.tool(f)
    assert not hasattr(f, "__tarnwick__")


def test_keyboard_interrupt_is_not_discarded():
    class Interrupting:
        __name__ = "f"

        @property
        def __doc__(self):
            raise KeyboardInterrupt

        def __call__(self): pass

    with pytest.raises(KeyboardInterrupt):
        tarnwick.tool(Interrupting())


# MARK: - Classes that reach themselves, and runaway nesting


def test_class_that_contains_itself():
    class Node:
        pass

    Node.__annotations__ = {"value": int, "next": Node}

    def f() -> Node: pass

    with pytest.raises(ValueError, match="^class Node reaches itself through its annotations$"):
        tarnwick.tool(f)


def test_classes_that_reach_each_other():
    class A:
        pass

    class B:
        pass

    A.__annotations__ = {"b": list[B]}
    B.__annotations__ = {"a": A}

    def f(x: A) -> list[A]: pass

    # A, the return class, gets no schema of its own: the cycle closes at B.
    with pytest.raises(ValueError, match="^class B reaches itself through its annotations$"):
        tarnwick.tool(f)


def test_a_class_reached_twice_is_no_cycle():
    class Shared:
        v: int

    class Twice:
        a: Shared
        b: Shared

    def f() -> Twice: pass

    tarnwick.tool(f)
    assert f.__tarnwick__.count("[SCHEMA:Shared]") == 2


def test_endless_chain_of_new_classes_stops():
    class Maker:
        @property
        def __annotations__(self):
            return {"next": Maker()}

        __name__ = "Maker"

    def f() -> list[Maker]: pass

    f.__annotations__["return"] = list[Maker()]
    with pytest.raises(ValueError, match="^annotated classes nest deeper than 100 levels$"):
        tarnwick.tool(f)


def test_shared_classes_cannot_blow_up():
    # Twenty levels, each referring to the next twice: 2^20 schema blocks if not stopped.
    level = type("L20", (), {"__annotations__": {"v": int}})
    for i in range(19, -1, -1):
        level = type(f"L{i}", (), {"__annotations__": {"a": level, "b": level}})

    def f() -> level: pass

    f.__annotations__["return"] = level
    with pytest.raises(ValueError, match="^annotations reach more than 65536 classes$"):
        tarnwick.tool(f)


def swap_visited(d):
    del d["a"]  # already visited: dict's own iterator finds one item too many
    d["c"] = int


def swap_not_yet_visited(d):
    del d["b"]  # dict's own iterator would go on to "c" as if nothing had changed
    d["c"] = int


class Changes:
    """An annotation whose __name__, read for its type, changes the dict being walked."""

    def __init__(self, change, target):
        self.change, self.target = change, target

    @property
    def __name__(self):
        self.change(self.target.__annotations__)
        return "int"


class ChangesThroughAnnotations(Changes):
    """The same through __annotations__, read to tell an annotated class."""

    @property
    def __annotations__(self):
        self.change(self.target.__annotations__)
        raise AttributeError("__annotations__")


@pytest.mark.parametrize("change, message", [
    (lambda d: d.__setitem__("added", int), "dictionary changed size during iteration"),
    (lambda d: d.pop("b"), "dictionary changed size during iteration"),
    (swap_visited, "dictionary keys changed during iteration"),
    (swap_not_yet_visited, "dictionary keys changed during iteration"),
], ids=["grows", "shrinks", "swaps-a-visited-key", "swaps-a-key-not-yet-visited"])
@pytest.mark.parametrize("hook", [Changes, ChangesThroughAnnotations], ids=["name", "annotations"])
def test_annotations_changed_while_walked(change, message, hook):
    class Target:
        pass

    def f() -> Target: pass

    Target.__annotations__ = {"a": hook(change, Target), "b": int}
    with pytest.raises(RuntimeError, match=f"^{message}$"):
        tarnwick.tool(f)


def test_annotation_replaced_while_walked_is_read_as_it_is_then():
    class Target:
        pass

    def f() -> Target: pass

    Target.__annotations__ = {"a": Changes(lambda d: d.__setitem__("b", str), Target), "b": int}
    assert "OUT[a:int*|b:str*]" in tarnwick.tool(f).__tarnwick__


def test_parameters_dict_changed_while_walked():
    # A Signature whose parameters are a plain dict is walked like annotations.
    class Parameter:
        default = inspect.Parameter.empty

        def __init__(self, change=None):
            self.change = change

        @property
        def annotation(self):
            if self.change:
                self.change(parameters)
            return int

    class PlainSignature(inspect.Signature):
        @property
        def parameters(self):
            return parameters

    def f(a, b): pass

    f.__signature__ = PlainSignature()
    parameters = {"a": Parameter(), "b": Parameter()}
    assert "IN[a:int*|b:int*]" in tarnwick.tool(f).__tarnwick__
    parameters = {"a": Parameter(swap_not_yet_visited), "b": Parameter()}
    with pytest.raises(RuntimeError, match="^dictionary keys changed during iteration$"):
        tarnwick.tool(f)
