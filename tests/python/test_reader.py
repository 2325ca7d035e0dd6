# tarnwick.Reader: texts fed in random pieces give what parse gives for the whole text (messages,
# or the same ValueError), each message as soon as it is complete; the reader's life after an
# error or close; its binding errors; and pickling by reference, as workers of a cluster need.
import pickle
import random
import re

import pytest
import tarnwick

# Lines of each block kind, good and bad, so that random texts both read and fail everywhere.
BLOCKS = [
    lambda r: ["[SCHEMA:T]", r.choice(["a:int|b:str", "a:int", "x: foo", "", "n:@T.a"])],
    lambda r: ["[DATA]"] + [r.choice(["1|2", "x", "_| y ", "é|日本", "😀|a\rb", "", "[STATUS:str]", "1|\u2028"])
                            for _ in range(r.randint(0, 4))],
    lambda r: ["[FUNCTIONS]"] + [line for _ in range(r.randint(0, 2)) for line in
                                 [r.choice(["[f]", "[[g]]", "name", ""]), r.choice(["DESC[d é]", "IN[]"]),
                                  r.choice(["IN[a:int*|b:str]", "IN[a|b]"]), r.choice(["OUT[r:@T.a]", ""])]],
    lambda r: ["[CALL]", r.choice(["[f]", "name", ""])] + [r.choice(["k:v", "q:a:b", "nope", " k : \u00a0v "])
                                                          for _ in range(r.randint(0, 3))],
    lambda r: ["[RESULT]", r.choice(["[r:int]", "[]", "[a:int|b]"])] + ["1|2"] * r.randint(0, 2) +
              ["[STATUS:str]", r.choice(["SUCCESS", "ERROR", "success"]), "[ERROR:str]", r.choice(["boom", "", "[DATA]"])],
    lambda r: [r.choice(["", "note", "[data]", "\u3000"])],
]


def random_text(r):
    lines = []
    for _ in range(r.randint(0, 6)):
        block = r.choice(BLOCKS)(r)
        if r.random() < 0.2:
            block = block[:r.randint(0, len(block))]
        lines += block
    text = "".join(line + r.choice(["\n", "\r\n"]) for line in lines)
    return text[:-1] if text and r.random() < 0.25 else text


def random_pieces(r, text):
    if r.random() < 0.1:
        return list(text)
    cuts = sorted([0, len(text)] + [r.randint(0, len(text)) for _ in range(r.randint(0, 8))])
    return [text[a:b] for a, b in zip(cuts, cuts[1:])]


def outcome(read):
    try:
        return read()
    except ValueError as error:
        return ("ValueError", str(error))


def read_in_pieces(pieces):
    reader = tarnwick.Reader()
    messages = []
    for piece in pieces:
        messages += reader.feed(piece)
    return messages + reader.close()


def test_random_texts_in_random_pieces_read_as_parse():
    r = random.Random(20240611)
    failed = 0
    for _ in range(2000):
        text = random_text(r)
        whole = outcome(lambda: tarnwick.parse(text))
        failed += isinstance(whole, tuple)
        assert outcome(lambda: read_in_pieces(random_pieces(r, text))) == whole, repr(text)
    assert 400 < failed < 1600  # plenty of both


HANDED_OUT = [  # (pieces, number of messages each feed returns, then close)
    pytest.param(["[SCHEMA:T]\na:in", "t\n", "[DATA]\n1\n"], [0, 1, 0, 1], id="schema-at-its-field-line"),
    pytest.param(["[CALL]\n[f]\nk:v\n", "\r", "\n"], [0, 0, 1, 0], id="call-at-a-blank-crlf-line"),
    pytest.param(["[CALL]\n[f]\nk:v\n[CA", "LL]\n[g]"], [0, 1, 1], id="call-at-the-next-header"),
    pytest.param(["[RESULT]\n[]\n[STATUS:str]\nERROR\n[ERROR:str]\nboom", "\n"], [0, 1, 0], id="result-message-line"),
    pytest.param(["[CALL]\n[f]\n[CALL]\n[g]\n[DATA]\n"], [2, 1], id="several-in-one-piece"),
]


@pytest.mark.parametrize(("pieces", "counts"), HANDED_OUT)
def test_each_message_is_handed_out_once_complete(pieces, counts):
    reader = tarnwick.Reader()
    got = [len(reader.feed(piece)) for piece in pieces] + [len(reader.close())]
    assert got == counts


def test_after_an_error_or_close_every_use_raises():
    reader = tarnwick.Reader()
    assert reader.feed("[CALL]\n[f]\n") == []
    message = "Malformed line: Expected KEY:VALUE, found: nope"
    with pytest.raises(ValueError, match=re.escape(message)):
        reader.feed("nope\n[CALL]\n[g]\n")
    with pytest.raises(ValueError, match=re.escape(message)):
        reader.feed("[CALL]\n[h]\n")
    with pytest.raises(ValueError, match=re.escape(message)):
        reader.close()
    with pytest.raises(ValueError, match="^Reader closed$"):
        reader.close()

    reader = tarnwick.Reader()
    with pytest.raises(ValueError, match="^Unexpected End of File$"):
        reader.feed("[RESULT]\n[]\n")
        reader.close()
    finished = tarnwick.Reader()
    assert finished.close() == []
    for use in (lambda: finished.feed("[CALL]\n"), finished.close):
        with pytest.raises(ValueError, match="^Reader closed$"):
            use()


BINDING_ERRORS = [
    pytest.param(lambda r: r.feed(), "feed() missing 1 required positional argument: 'chunk'", id="feed-none"),
    pytest.param(lambda r: r.feed("a", "b"), "feed() takes 1 positional arguments but 2 were given", id="feed-two"),
    pytest.param(lambda r: r.feed(text="a"), "feed() got an unexpected keyword argument 'text'", id="feed-keyword"),
    pytest.param(lambda r: r.feed(b"[CALL]\n"), "argument 'chunk': 'bytes' object cannot be converted to 'str'",
                 id="feed-bytes"),
    pytest.param(lambda r: r.close(1), "close() takes 0 positional arguments but 1 was given", id="close-one"),
    pytest.param(lambda r: tarnwick.Reader(""), "Reader() takes no arguments", id="new-positional"),
    pytest.param(lambda r: tarnwick.Reader(size=1), "Reader() takes no arguments", id="new-keyword"),
]


@pytest.mark.parametrize(("use", "message"), BINDING_ERRORS)
def test_binding_errors_leave_the_reader_usable(use, message):
    reader = tarnwick.Reader()
    reader.feed("[CALL]\n[f]\n")
    with pytest.raises(TypeError, match=re.escape(message)):
        use(reader)
    assert reader.close() == [{"Call": {"function_name": "f", "arguments": []}}]


def test_a_lone_surrogate_is_refused_before_reading():
    reader = tarnwick.Reader()
    with pytest.raises(UnicodeEncodeError):
        reader.feed("[CALL]\n[\ud800]\n")
    assert reader.feed("[CALL]\n[f]\n") == [] and len(reader.close()) == 1


def test_pickles_by_reference_and_refuses_a_reader_in_progress():
    # Workers of a cluster receive functions and the class by name and import them themselves.
    for obj in (tarnwick.parse, tarnwick.to_json, tarnwick.from_json, tarnwick.Reader):
        assert pickle.loads(pickle.dumps(obj)) is obj
    with pytest.raises(TypeError, match="cannot pickle"):
        pickle.dumps(tarnwick.Reader())
