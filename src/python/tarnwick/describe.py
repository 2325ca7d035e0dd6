"""A Python tool read once: its signature, resolved annotations and docstring become one JSON
Schema definition, which the core turns into the tool's catalogue entry, its checks and its
json_schema() view, and one converter per argument, which turns a checked JSON value into what
the function takes (an Enum member, a dataclass, a tuple).

    {"name", "description", "parameters": {..., "$defs"}, "outputSchema": {..., "$defs"}}

Classes become "$defs" entries named after the class, so a class that reaches itself is a Schema
block that references itself; a member a class does not declare is refused. Pydantic models
(known by their methods, v2's model_json_schema/model_validate/model_dump or v1's
schema/parse_obj/json; pydantic itself is never imported) bring their own JSON schema, validate
their arguments and dump their results. The outputs follow the notation's rule for results:
list[X] stands for X, the fields of a class are the outputs, and any other value is the one output
"result".
"""
import dataclasses
import enum
import inspect
import json
import re
import sys
import types
import typing

__all__ = ["Description", "Mismatch", "describe", "dump_models", "is_model_class", "is_record_class"]

_NONE_TYPE = type(None)
_UNIONS = (typing.Union, types.UnionType)
_ARRAYS = (list, tuple, set, frozenset)
_JSON_TYPES = {bool: "boolean", int: "integer", float: "number", str: "string"}


class Mismatch(Exception):
    """A value that does not fit its annotation; expected says what would have. path: the members
    inside the argument where it failed, and found what stands there, when a model says so."""

    def __init__(self, expected, path=(), found=None):
        super().__init__(expected)
        self.expected = expected
        self.path = tuple(path)
        self.found = found


class Description:
    __slots__ = ("definition", "view", "converters")

    def __init__(self, definition, view, converters):
        self.definition = definition  # the JSON Schema definition the core reads, with "outputSchema"
        self.view = view  # {"name", "description", "parameters"}: what json_schema() shows
        self.converters = converters  # {argument: convert(value)} for the arguments that need one


def is_model_class(annotation):
    """A Pydantic model class, v2 or v1, known by the methods it is used through."""
    if not isinstance(annotation, type):
        return False
    if _is_v2_model(annotation):
        return True
    return all(callable(getattr(annotation, name, None)) for name in ("schema", "parse_obj", "json"))


def _is_v2_model(cls):
    return all(callable(getattr(cls, name, None)) for name in ("model_json_schema", "model_validate", "model_dump"))


def is_record_class(annotation):
    """A dataclass or an annotated class: built from a referenced row or a JSON object."""
    if not isinstance(annotation, type) or issubclass(annotation, (enum.Enum, str, bytes, int, float, *_ARRAYS, dict)):
        return False
    if is_model_class(annotation):
        return False
    return dataclasses.is_dataclass(annotation) or bool(getattr(annotation, "__annotations__", None))


def dump_models(value):
    """A tool's value with a model instance (or a list of them) as the JSON values its model dumps
    it to: Enum members as their values, sets as lists, nested models as dicts."""
    if isinstance(value, list):
        kinds = {type(item) for item in value}
        return [dump_models(item) for item in value] if any(is_model_class(kind) for kind in kinds) else value
    cls = type(value)
    if not is_model_class(cls):
        return value
    if _is_v2_model(cls):
        try:
            return value.model_dump(mode="json")
        except TypeError:  # a model_dump without modes
            return value.model_dump()
    return json.loads(value.json())


def describe(func, name):
    """The Description of func, offered as name. *args is not offered; **kwargs lets the tool take
    any other argument, as str."""
    reader = _Reader()
    summary, notes = _split_docstring(inspect.getdoc(func) or "")
    properties, required, converters = {}, [], {}
    parameters = {"type": "object", "properties": properties, "required": required}
    hints = _hints(func)
    try:
        signature = inspect.signature(func).parameters.items()
    except (TypeError, ValueError):  # a callable that does not say: it takes any argument
        signature = ()
        parameters["additionalProperties"] = True
    for key, parameter in signature:
        if parameter.kind is parameter.VAR_KEYWORD:
            parameters["additionalProperties"] = True
            continue
        if parameter.kind is parameter.VAR_POSITIONAL:
            continue
        annotation = hints.get(key, typing.Any)
        has_default = parameter.default is not parameter.empty
        if has_default and parameter.default is None:
            annotation = typing.Optional[annotation]  # x: T = None takes None too
        schema, convert = reader.read(annotation)
        if "description" not in schema and key in notes:
            schema = {**schema, "description": notes[key]}
        if has_default and parameter.default is not None and (default := _json_default(parameter.default)) is not None:
            schema = {**schema, "default": default}
        properties[key] = schema
        if convert is not None and convert is not float:  # the core reads a number argument as a float
            converters[key] = convert
        if not has_default and not _optional_of(annotation)[1]:
            required.append(key)
    view = {"name": name, "description": summary,
            "parameters": {**parameters, "$defs": dict(reader.defs)} if reader.defs else dict(parameters)}
    outputs = _output_schema(reader, hints.get("return", typing.Any))
    # Both schemas carry every class, so that "#/$defs/Node" means one thing in both and the core
    # offers each class as one Schema block.
    if reader.defs:
        parameters["$defs"] = outputs["$defs"] = reader.defs
    definition = {"name": name, "description": summary, "parameters": parameters, "outputSchema": outputs}
    return Description(definition, view, converters)


def _output_schema(reader, annotation):
    base, optional = _optional_of(_plain(annotation))
    if typing.get_origin(base) is list and typing.get_args(base):
        base, optional = _optional_of(_plain(typing.get_args(base)[0]))
    if is_model_class(base):
        reader.read(base)
        schema = dict(reader.defs[reader.def_name(base)])
        schema["required"] = list(schema.get("required", []))
    elif is_record_class(base):
        schema = dict(reader.record_schema(base))
        fields = _field_hints(base)
        defaults = _field_defaults(base, fields)
        # Every output is written; one that may be None may be an empty cell.
        schema["required"] = [name for name in schema["properties"]
                              if not (_optional_of(_plain(fields.get(name, typing.Any)))[1]
                                      or (name in defaults and defaults[name] is None))]
    else:
        schema = {"type": "object", "properties": {"result": reader.read(base)[0]},
                  "required": [] if optional else ["result"]}
    return schema


# MARK: - Annotations

def _hints(func):
    """func's annotations with string annotations resolved; one that cannot be resolved is read by
    its name (int, float, str, bool) or as any."""
    try:
        return typing.get_type_hints(func, include_extras=True)
    except Exception:
        pass
    globals_ = getattr(func, "__globals__", {})
    return {key: _resolve(annotation, globals_) if isinstance(annotation, str) else annotation
            for key, annotation in getattr(func, "__annotations__", {}).items()}


_BY_NAME = {"int": int, "float": float, "str": str, "bool": bool}


def _resolve(annotation, globals_):
    try:
        return eval(annotation, dict(globals_))  # what typing.get_type_hints does with each
    except Exception:
        return _BY_NAME.get(annotation.strip(), typing.Any)


def _field_hints(cls):
    try:
        hints = typing.get_type_hints(cls, include_extras=True)
    except Exception:
        globals_ = getattr(sys.modules.get(cls.__module__), "__dict__", {})
        hints = {key: _resolve(value, globals_) if isinstance(value, str) else value
                 for key, value in getattr(cls, "__annotations__", {}).items()}
    if dataclasses.is_dataclass(cls):
        return {f.name: hints.get(f.name, typing.Any) for f in dataclasses.fields(cls) if f.init}
    return hints


def _field_defaults(cls, fields):
    """The fields of cls that may be left out, with their default (MISSING when it is made by a
    factory)."""
    if dataclasses.is_dataclass(cls):
        return {f.name: f.default for f in dataclasses.fields(cls)
                if f.default is not dataclasses.MISSING or f.default_factory is not dataclasses.MISSING}
    return {name: getattr(cls, name) for name in fields if hasattr(cls, name)}


def _plain(annotation):
    """annotation without Annotated[...]."""
    while typing.get_origin(annotation) is typing.Annotated:
        annotation = annotation.__origin__
    return annotation


def _optional_of(annotation):
    """(X, True) for Optional[X] and X | None, else (annotation, False)."""
    args = typing.get_args(annotation)
    if typing.get_origin(annotation) in _UNIONS and _NONE_TYPE in args:
        rest = tuple(a for a in args if a is not _NONE_TYPE)
        return (rest[0] if len(rest) == 1 else typing.Union[rest]), True
    return annotation, False


def _json_default(value):
    """A default as JSON (an Enum member as its value, a tuple as a list), or None when it has no
    JSON form."""
    if isinstance(value, enum.Enum):
        value = value.value
    try:
        return json.loads(json.dumps(value, allow_nan=False, default=_no_json))
    except (TypeError, ValueError, RecursionError):
        return None


def _no_json(value):
    if isinstance(value, (set, frozenset)):
        return list(value)
    raise TypeError


class _Reader:
    """Reads annotations into (JSON schema, converter or None); collects the classes met."""

    def __init__(self):
        self.defs = {}  # def name -> object schema, in the order the classes were met
        self._names = {}  # class -> def name
        self._builders = {}  # class -> converter

    def read(self, annotation):
        description = None
        if typing.get_origin(annotation) is typing.Annotated:
            description = next((m for m in annotation.__metadata__ if isinstance(m, str)), None)
            annotation = _plain(annotation)
        base, nullable = _optional_of(annotation)
        schema, convert = self._read_base(base)
        if nullable:
            schema = _nullable(schema)
            if convert is not None:
                convert = _none_or(convert)
        if description:
            schema = {**schema, "description": description}
        return schema, convert

    def _read_base(self, base):
        base = _plain(base)
        origin = typing.get_origin(base) or base
        args = typing.get_args(base)
        if base is typing.Any or base is inspect.Parameter.empty:
            return {}, None
        if base is _NONE_TYPE:
            return {"type": "null"}, None
        if base in _JSON_TYPES:
            return {"type": _JSON_TYPES[base]}, (float if base is float else None)
        if origin is typing.Literal:
            return _enum_schema(list(args)), None
        if typing.get_origin(base) in _UNIONS:
            return {"anyOf": [self.read(a)[0] for a in args]}, None
        if not isinstance(origin, type):
            return {}, None
        if issubclass(origin, enum.Enum):
            return self._read_enum(origin)
        if origin in _ARRAYS:
            return self._read_array(origin, args)
        if origin is dict:
            schema = {"type": "object"}
            convert = None
            if len(args) == 2:
                schema["additionalProperties"], item = self.read(args[1])
                if item is not None:
                    convert = lambda value: {k: item(v) for k, v in value.items()}  # noqa: E731
            return schema, _checked(convert, dict, "a JSON object")
        if is_model_class(origin):
            self.model_schema(origin)
            return {"$ref": "#/$defs/" + self._names[origin]}, self._builders[origin]
        if is_record_class(origin):
            self.record_schema(origin)
            return {"$ref": "#/$defs/" + self._names[origin]}, self._builders[origin]
        # Another class: offered as any; only a value already of that class would fit.
        def convert(value):
            if isinstance(value, origin):
                return value
            raise Mismatch(f"a value of {origin.__name__}")
        return {}, convert

    def _read_enum(self, cls):
        members = list(cls)
        values = [m.value if _is_json_scalar(m.value) else str(m.value) for m in members]
        expected = "one of " + ", ".join(str(v) for v in values)

        def convert(value):
            for member, offered in zip(members, values):
                if offered == value and type(offered) is type(value):
                    return member
            raise Mismatch(expected)
        return _enum_schema(values), convert

    def _read_array(self, origin, args):
        schema = {"type": "array"}
        if origin is tuple and args and not (len(args) == 2 and args[1] is Ellipsis):
            read = [self.read(a) for a in args]
            schema.update(prefixItems=[s for s, _ in read], minItems=len(args), maxItems=len(args))
            converts = [c or _same for _, c in read]
            return schema, _checked(lambda value: tuple(c(v) for c, v in zip(converts, value)), list, "a JSON array")
        item_convert = None
        if args:
            schema["items"], item_convert = self.read(args[0])
        if item_convert is None and origin is list:
            return schema, _checked(None, list, "a JSON array")
        item_convert = item_convert or _same
        return schema, _checked(lambda value: origin(item_convert(v) for v in value), list, "a JSON array")

    def def_name(self, cls):
        return self._names[cls]

    def _free_name(self, wanted):
        name, suffix = wanted, 2
        while name in self.defs:
            name, suffix = f"{wanted}{suffix}", suffix + 1
        return name

    def model_schema(self, cls):
        """Keeps the JSON schema a model gives for itself under "$defs", with the definitions it
        holds beside it (renamed where another class took the name), and its builder."""
        if cls in self._names:
            return
        v2 = _is_v2_model(cls)
        schema = json.loads(json.dumps(cls.model_json_schema() if v2 else cls.schema()))
        held = {**schema.pop("definitions", {}), **schema.pop("$defs", {})}
        renames = {}
        for held_name, held_schema in held.items():
            # Another model's identical definition is shared; a class's own name is never taken over.
            same = (self.defs.get(held_name) == _closed(_with_refs(held_schema, {}))
                    and held_name not in self._names.values())
            renames[held_name] = held_name if same else self._free_name(held_name)
        name = self._free_name(cls.__name__)
        self._names[cls] = name
        for held_name, held_schema in held.items():
            self.defs[renames[held_name]] = _closed(_with_refs(held_schema, renames))
        self.defs[name] = _closed(_with_refs(schema, renames), _extra_allowed(cls, v2))
        self._builders[cls] = _model_builder(cls, cls.model_validate if v2 else cls.parse_obj)

    def record_schema(self, cls):
        """The object schema of cls, also kept under "$defs"."""
        name = self._names.get(cls)
        if name is not None:
            return self.defs[name]
        name = self._free_name(cls.__name__)
        self._names[cls] = name
        properties, required = {}, []
        # A member the class does not declare is refused, as a wrong one is.
        schema = {"type": "object", "properties": properties, "required": required, "additionalProperties": False}
        self.defs[name] = schema
        converters = {}
        self._builders[cls] = _record_builder(cls, converters)
        fields = _field_hints(cls)
        defaults = _field_defaults(cls, fields)
        for field, annotation in fields.items():
            if field in defaults and defaults[field] is None:
                annotation = typing.Optional[annotation]
            properties[field], convert = self.read(annotation)
            if field in defaults and defaults[field] is not None and (default := _json_default(defaults[field])) is not None:
                properties[field] = {**properties[field], "default": default}
            converters[field] = (convert or _same, _optional_of(_plain(annotation))[0] is str)
            if field not in defaults and not _optional_of(_plain(annotation))[1]:
                required.append(field)
        return schema


def _with_refs(schema, renames):
    """schema with its references to held definitions ("#/definitions/X", "#/$defs/X") pointing
    into "$defs" under the names they were kept by."""
    if isinstance(schema, list):
        return [_with_refs(item, renames) for item in schema]
    if not isinstance(schema, dict):
        return schema
    out = {}
    for key, value in schema.items():
        if key == "$ref" and isinstance(value, str):
            for prefix in ("#/definitions/", "#/$defs/"):
                if value.startswith(prefix):
                    held = value[len(prefix):]
                    value = "#/$defs/" + renames.get(held, held)
        out[key] = _with_refs(value, renames)
    return out


def _closed(schema, extra_allowed=False):
    """An object schema that says nothing of other members refuses them, as a class does."""
    if schema.get("type") == "object" and "properties" in schema and "additionalProperties" not in schema and not extra_allowed:
        return {**schema, "additionalProperties": False}
    return schema


def _extra_allowed(cls, v2):
    """Whether the model keeps members it does not declare (its config says extra "allow")."""
    config = getattr(cls, "model_config", None) if v2 else getattr(cls, "__config__", None)
    extra = config.get("extra") if isinstance(config, dict) else getattr(config, "extra", None)
    return getattr(extra, "value", extra) == "allow"


def _model_builder(cls, validate):
    """An instance of the model from a JSON object, validated by the model; its first error, with
    the path of members where it stands, is the mismatch."""
    def build(record):
        if not isinstance(record, dict):
            raise Mismatch(f"a row of {cls.__name__} or a JSON object")
        try:
            return validate(record)
        except Exception as error:
            raise _model_mismatch(cls, error, record) from None
    return build


def _model_mismatch(cls, error, record):
    try:
        first = error.errors()[0]
        path = tuple(str(step) for step in first.get("loc", ()))
        message = str(first.get("msg") or error)
    except Exception:
        return Mismatch(f"what {cls.__name__} takes ({error})")
    found = record
    for step in path:
        if isinstance(found, dict) and step in found:
            found = found[step]
        elif isinstance(found, list) and step.isdigit() and int(step) < len(found):
            found = found[int(step)]
        else:
            break
    return Mismatch(f"what {cls.__name__} takes ({message})", path, found)


def _record_builder(cls, converters):
    """An instance of cls from a JSON object: its fields by name. Other members (a row's ID) are
    left out, and an empty cell counts as absent (unless the field is a text), so a default
    applies."""
    def build(record):
        if not isinstance(record, dict):
            raise Mismatch(f"a row of {cls.__name__} or a JSON object")
        values = {}
        for name, (convert, is_text) in converters.items():
            if name not in record or (record[name] == "" and not is_text):
                continue
            try:
                values[name] = convert(record[name])
            except Mismatch as mismatch:
                raise Mismatch(f"a row of {cls.__name__} whose {name} is {mismatch.expected}") from None
            except RecursionError:  # a class that holds itself, nested as deep as the core allows
                raise Mismatch(f"a row of {cls.__name__} nested less deeply") from None
        if dataclasses.is_dataclass(cls):
            try:
                return cls(**values)
            except TypeError as error:
                raise Mismatch(f"a row of {cls.__name__} with every field ({error})") from None
        instance = cls()
        for name, value in values.items():
            setattr(instance, name, value)
        return instance
    return build


def _same(value):
    return value


def _none_or(convert):
    return lambda value: None if value is None else convert(value)


def _checked(convert, kind, expected):
    """convert for values of kind only: the core types the argument, so another kind means an
    annotation the core could not check."""
    def check(value):
        if not isinstance(value, kind):
            raise Mismatch(expected)
        return value if convert is None else convert(value)
    return check


def _is_json_scalar(value):
    return value is None or isinstance(value, (str, int, float, bool))


def _enum_schema(values):
    schema = {"enum": values}
    for kind, word in ((bool, "boolean"), (str, "string")):
        if values and all(isinstance(v, kind) for v in values):
            return {"type": word, "enum": values}
    if values and all(isinstance(v, int) and not isinstance(v, bool) for v in values):
        return {"type": "integer", "enum": values}
    return schema


def _nullable(schema):
    """schema that also takes null."""
    kind = schema.get("type")
    if isinstance(kind, str) and "enum" not in schema:
        return {**schema, "type": [kind, "null"]}
    if not schema:
        return schema
    return {"anyOf": [schema, {"type": "null"}]}


# MARK: - Docstrings

# Google style: "Args:" and its kin, entries "name (type): text" with deeper lines continuing.
_GOOGLE_SECTION = re.compile(r"(?:Args|Arguments|Parameters|Params|Keyword Args|Keyword Arguments|Other Parameters):\s*$")
_GOOGLE_ENTRY = re.compile(r"\*{0,2}(\w+)\s*(?:\([^)]*\))?\s*:\s*(.*)$")
# NumPy style: "Parameters" over a line of dashes, entries "name : type" with the text below.
_NUMPY_SECTIONS = ("Parameters", "Other Parameters", "Keyword Arguments")
_NUMPY_ENTRY = re.compile(r"\*{0,2}(\w+(?:\s*,\s*\*{0,2}\w+)*)\s*(?::.*)?$")
# reST style: ":param name: text", ":param type name: text", and ":type name:" lines.
_REST_FIELD = re.compile(r":(param|parameter|arg|argument|key|keyword|type)\s+([^:]*?):\s*(.*)$")


def _indent(line):
    return len(line) - len(line.lstrip())


def _split_docstring(doc):
    """(the docstring without its parameter sections, {parameter: its text}), for a docstring
    already cleaned of its common indentation."""
    lines = doc.splitlines()
    kept, notes = [], {}
    i = 0
    while i < len(lines):
        line = lines[i]
        stripped = line.strip()
        if _GOOGLE_SECTION.fullmatch(stripped) and _indent(line) == 0:
            i = _read_google(lines, i + 1, notes)
            continue
        if (stripped in _NUMPY_SECTIONS and _indent(line) == 0 and i + 1 < len(lines)
                and re.fullmatch(r"-{3,}", lines[i + 1].strip())):
            i = _read_numpy(lines, i + 2, notes)
            continue
        if (field := _REST_FIELD.match(stripped)) is not None:
            kind, names, text = field.groups()
            i += 1
            while i < len(lines) and lines[i].strip() and _indent(lines[i]) > _indent(line):
                text += " " + lines[i].strip()
                i += 1
            if kind != "type" and names.split():
                notes[names.split()[-1]] = text.strip()
            continue
        if not (re.fullmatch(r"-{3,}", stripped) and kept and kept[-1].strip()):  # a heading's underline
            kept.append(line)
        i += 1
    while kept and not kept[-1].strip():
        kept.pop()
    return "\n".join(kept), {name: text for name, text in notes.items() if text}


def _read_google(lines, i, notes):
    entry_indent = None
    name = None
    while i < len(lines):
        line = lines[i]
        if line.strip() and _indent(line) == 0:
            break
        if line.strip():
            if entry_indent is None:
                entry_indent = _indent(line)
            match = _GOOGLE_ENTRY.match(line.strip()) if _indent(line) <= entry_indent else None
            if match is not None:
                name = match.group(1)
                notes[name] = match.group(2).strip()
            elif name is not None:
                notes[name] = (notes[name] + " " + line.strip()).strip()
        i += 1
    return i


def _read_numpy(lines, i, notes):
    names = []
    while i < len(lines):
        line = lines[i]
        stripped = line.strip()
        if _indent(line) == 0 and stripped:
            if i + 1 < len(lines) and re.fullmatch(r"-{3,}", lines[i + 1].strip()):
                break  # the next section
            match = _NUMPY_ENTRY.fullmatch(stripped)
            names = [n.strip().lstrip("*") for n in match.group(1).split(",")] if match else []
            for name in names:
                notes[name] = ""
        elif stripped:
            for name in names:
                notes[name] = (notes[name] + " " + stripped).strip()
        i += 1
    return i
