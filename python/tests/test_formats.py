"""The binary format, the text format and JSON, and what each reader says
about input it refuses: binary errors with their byte offset and field
path, text and JSON errors with their line and column."""

import json

import pytest

import kelvane
from conftest import DATA, mutations, varint


def nested_lefts(levels):
    """A Tree whose field left nests `levels` deep."""
    inner = b""
    for _ in range(levels):
        inner = b"\x12" + varint(len(inner)) + inner
    return inner


@pytest.fixture
def tree(values):
    return values["pytest.values.Tree"]


# (bytes, offset, path, words of the reason) for Tree: label = 1 (string),
# left = 2 (Tree), children = 3, weights = 4 (int32), note = 7 (a group
# holding body = 8).
MALFORMED = [
    (b"\x20\x80", 0, "weights[0]", "varint is cut off"),
    (b"\x20" + b"\xff" * 10 + b"\x01", 0, "weights[0]", "longer than 10 bytes"),
    (b"\x20" + b"\xff" * 9 + b"\x02", 0, "weights[0]", "of more than 64 bits"),
    (b"\x0a\x05ab", 0, "label", "length 5 runs past the end of the input (2 bytes left)"),
    (b"\x12\x04\x1a\x02\x0a\x05", 4, "left.children[0].label",
     "length 5 runs past the end of the enclosing message (0 bytes left)"),
    (b"\x12\x02\x0a\x05abcde", 2, "left.label", "(0 bytes left)"),
    (b"\x20\x01\x20\x02\x0f", 4, "", "invalid wire type 7"),
    (b"\x0a\x00\x00", 2, "", "field number 0"),
    (b"\x3c", 0, "", "outside any group"),
    (b"\x3b\x42\x01x", 4, "note", "no end-group tag"),
    (b"\x3b\x42\x01x\x44", 4, "note", "closes the group of field 7"),
    (b"\x5b" * 80, 64, ".".join(["11"] * 65), "nesting limit of 64 levels"),
    (nested_lefts(65), len(nested_lefts(65)) - 2, ".".join(["left"] * 65),
     "nesting limit of 64 levels"),
]


@pytest.mark.parametrize("data,offset,path,reason", MALFORMED)
def test_malformed_binary_input(tree, data, offset, path, reason, program):
    with pytest.raises(kelvane.ParseError) as raised:
        tree.parse(data)
    error = raised.value
    assert (error.offset, error.path) == (offset, path)
    assert reason in error.reason
    place = f"at byte {offset}" + (f" in {path}" if path else "") + ":"
    assert place in str(error)
    # The kelvane program says the same, in the same words.
    decoded = program("decode", "-I", DATA, "values.drune",
                      "--type=pytest.values.Tree", input=data)
    assert decoded.returncode == 1
    assert f"{place} {error.reason}" in decoded.stderr.decode()


def test_nesting_up_to_the_limit_parses(tree):
    message = tree.parse(nested_lefts(64))
    assert message.serialize() == nested_lefts(64)


def test_every_prefix_of_a_message_parses_or_fails_cleanly(tree):
    data = tree(label="abc", children=[{"weights": [300, 1]}],
                note={"body": "x"}, scalars={"u64": 2**64 - 1}).serialize()
    failures = 0
    for end in range(len(data)):
        try:
            tree.parse(data[:end])
        except kelvane.ParseError as error:
            assert 0 <= error.offset <= end
            failures += 1
    assert failures > 0
    assert tree.parse(bytearray(data)).serialize() == data
    assert tree.parse(memoryview(b"x" + data)[1:]).serialize() == data
    with pytest.raises(TypeError):
        tree.parse(data.decode("latin-1"))
    with pytest.raises(BufferError):
        tree.parse(memoryview(data + data)[::2])


def test_every_failure_is_located(values, sample_encodings):
    """Whatever makes the library refuse input, the exception says where."""
    located = 0
    for data in mutations(sample_encodings, 3000, seed=5):
        for name in ("Tree", "Scalars"):
            try:
                values["pytest.values." + name].parse(data)
            except kelvane.ParseError as error:
                assert error.offset is not None, (data.hex(), str(error))
                assert 0 <= error.offset <= len(data)
                located += 1
    assert located > 0


def test_input_beyond_the_size_limit(tree):
    size = (64 << 20) + 10
    data = b"\x0a" + varint(size) + b"a" * size
    with pytest.raises(kelvane.ParseError, match="67,108,864 bytes the parser reads") as raised:
        tree.parse(data)
    assert raised.value.path == "label"


def test_text_format_round_trip_and_errors(tree):
    message = tree(label="a\nb", weights=[1, 2], note={"body": "n"})
    assert tree.from_text(message.to_text()) == message
    assert tree.from_text("left < label: 'x' >") == tree(left={"label": "x"})
    with pytest.raises(kelvane.ParseError) as raised:
        tree.from_text('label: "x"\nweights: "y"')
    assert (raised.value.line, raised.value.column) == (2, 10)
    assert str(raised.value).startswith("pytest.values.Tree: 2:10: ")
    with pytest.raises(kelvane.ParseError, match="missing required"):
        tree.schema["pytest.values.Strict"].from_text("inner { }")


def test_json_with_its_options(values, tree):
    message = tree(label="x", colors=["BLUE"], scalars={"i64": -5})
    assert json.loads(message.to_json()) == {
        "label": "x", "colors": ["BLUE"], "scalars": {"i64": "-5"}}
    assert json.loads(message.to_json(enums_as_numbers=True))["colors"] == [5]
    assert message.to_json(indent=True).startswith('{\n  "label": "x",')
    defaults = json.loads(tree().to_json(print_defaults=True))
    assert defaults["label"] == "" and defaults["left"] is None
    assert tree.from_json(message.to_json()) == message
    unknown = '{"label": "x", "nope": 1}'
    with pytest.raises(kelvane.ParseError) as raised:
        tree.from_json(unknown)
    assert (raised.value.line, raised.value.column) == (1, 16)
    assert tree.from_json(unknown, ignore_unknown=True) == tree(label="x")
    with pytest.raises(kelvane.Error, match="UTF-8"):
        tree.parse(b"\x0a\x01\xff").to_json()


# Input nested far beyond the limit, in every form the module reads.
BOMBS = [
    lambda tree: tree.parse(b"\x12\x80\x80\x01" * 100000),
    lambda tree: tree.from_text("left { " * 100000),
    lambda tree: tree.from_json('{"left": ' * 100000),
]


@pytest.mark.parametrize("bomb", BOMBS)
def test_nested_bombs_are_parse_errors(tree, bomb):
    with pytest.raises(kelvane.ParseError):
        bomb(tree)


def test_deep_dicts_and_deep_writes_are_refused(tree):
    fields = {}
    for _ in range(100000):
        fields = {"left": fields}
    with pytest.raises(ValueError, match="nest at most 64"):
        tree.from_dict(fields)
    message = tree()
    node = message
    for _ in range(64):
        node = node.left
    node.label = "deepest allowed"
    with pytest.raises(ValueError, match="nest at most 64"):
        node.left.label = "too deep"
    with pytest.raises(ValueError, match="nest at most 64"):
        message.left.left = message
    assert tree.parse(message.serialize()) == message
