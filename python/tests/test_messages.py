"""Messages as Python objects: fields, presence, repeated fields as
sequences, sub-messages, extensions, equality, repr and dicts."""

import copy as copy_module

import pytest

import kelvane


@pytest.fixture
def tree(values):
    return values["pytest.values.Tree"]


def test_types_by_full_name(values, tree):
    assert tree.full_name == "pytest.values.Tree"
    assert tree.name == "Tree"
    assert tree.fields[:3] == ["label", "left", "children"]
    assert "pytest.values.Tree.Note" in values.types
    assert "pytest.values.Tree" in values and "Tree" not in values
    with pytest.raises(KeyError):
        values["pytest.values.Missing"]
    assert tree().message_type == tree


def test_unknown_field_names_raise_attribute_error(tree):
    message = tree()
    for action in (lambda: message.lable,
                   lambda: setattr(message, "lable", "x"),
                   lambda: message.has("lable"),
                   lambda: message["pytest.values.nope"],
                   lambda: tree(lable="x"),
                   lambda: tree.from_dict({"lable": "x"})):
        with pytest.raises(AttributeError, match="lable|nope"):
            action()


def test_presence_and_clearing(tree):
    message = tree(label="root", weights=[1, 2])
    assert message.has("label") and message.has("weights")
    assert not message.has("left")
    message.clear("label")
    del message.weights
    assert message.to_dict() == {}
    message.label = "again"
    message.clear()
    assert message.serialize() == b""
    for wrong in (5, None):
        with pytest.raises(TypeError):
            message.has(wrong)
    with pytest.raises(TypeError):
        message.clear(5)


def test_reading_an_unset_sub_message_does_not_set_it(tree):
    message = tree()
    assert message.left.left.label == ""
    assert not message.has("left")
    message.left.left.label = "deep"
    assert message.has("left")
    assert message.to_dict() == {"left": {"left": {"label": "deep"}}}
    # Writes that fail leave an unset sub-message unset.
    for write in (lambda: setattr(message.children.add().left, "label", 5),
                  lambda: message.scalars.__setattr__("i32", "x"),
                  lambda: message.note.__setattr__("body", b"x"),
                  lambda: message["left"].left.weights.append("x")):
        try:
            write()
        except TypeError:
            pass
    assert message.to_dict() == {"left": {"left": {"label": "deep"}},
                                 "children": [{}]}


def test_sub_messages_are_views_into_their_parent(tree):
    message = tree()
    left = message.left
    left.label = "a"
    assert message.left.label == "a"
    message.left = {"label": "b", "weights": [3]}
    assert left.label == "b" and list(left.weights) == [3]
    message.left = tree(label="c")
    assert message.to_dict() == {"left": {"label": "c"}}
    with pytest.raises(TypeError, match="pytest.values.Scalars"):
        message.left = message.scalars
    with pytest.raises(TypeError, match="dict"):
        message.left = "c"
    assert message.to_dict() == {"left": {"label": "c"}}


def test_a_message_can_take_a_copy_of_itself(tree):
    message = tree(label="top", left={"label": "child"})
    message.left = message
    assert message.to_dict() == {
        "label": "top", "left": {"label": "top", "left": {"label": "child"}}}
    message.children.append(message)
    assert message.children[0].left.left.label == "child"


def test_repeated_fields_are_sequences(tree):
    message = tree(weights=[1, 2, 3], tags=["a"])
    weights = message.weights
    assert len(weights) == 3 and weights[-1] == 3 and weights[0:2] == [1, 2]
    weights.append(4)
    weights.extend(range(5, 7))
    weights[0] = 10
    del weights[1]
    assert weights == [10, 3, 4, 5, 6]
    assert list(reversed(list(weights)))[0] == 6
    with pytest.raises(IndexError):
        weights[5]
    with pytest.raises(ValueError):
        weights.extend([7, 2**40])
    assert weights == [10, 3, 4, 5, 6]  # nothing appended
    with pytest.raises(TypeError, match="a list"):
        message.tags = "abc"
    message.colors = ["RED", 5]
    assert message.colors == ["RED", "BLUE"]
    weights.clear()
    assert len(message.weights) == 0


def test_repeated_messages(tree):
    message = tree()
    first = message.children.add(label="one")
    message.children.append({"label": "two"})
    message.children.extend([tree(label="three")])
    first.weights.append(1)
    assert [child.label for child in message.children] == ["one", "two", "three"]
    assert message.children[0].weights == [1]
    message.children[1] = {"label": "2"}
    del message.children[0]
    assert message.to_dict()["children"] == [{"label": "2"}, {"label": "three"}]
    with pytest.raises(TypeError, match="holds no messages"):
        message.weights.add()


def test_groups_and_extensions(tree, values):
    message = tree()
    message.note.body = "in a group"
    message["pytest.values.rank"] = 7
    message["[pytest.values.attachments]"] = [{"i32": 1}]
    assert message.has("pytest.values.rank")
    assert message["pytest.values.attachments"][0].i32 == 1
    again = tree.parse(message.serialize())
    assert again.to_dict() == {
        "note": {"body": "in a group"},
        "[pytest.values.rank]": 7,
        "[pytest.values.attachments]": [{"i32": 1}],
    }
    assert tree.from_dict(again.to_dict()) == again
    message.clear("[pytest.values.rank]")
    assert not message.has("pytest.values.rank")


def test_equality_repr_and_copies(tree):
    a = tree(label="x", weights=[1])
    b = tree.from_dict({"label": "x", "weights": [1]})
    assert a == b and not (a != b)
    assert a != tree(label="x") and a != {"label": "x"}
    assert repr(a) == '<pytest.values.Tree label: "x" weights: 1>'
    assert str(a) == 'label: "x"\nweights: 1\n'
    for copy in (a.copy(), copy_module.copy(a), copy_module.deepcopy(a)):
        assert copy == a
        copy.label = "y"
        assert a.label == "x"
    with pytest.raises(TypeError):
        hash(a)


def test_dicts_round_trip(tree):
    fields = {
        "label": "root",
        "children": [{"label": "a", "tags": ["t"]}, {}],
        "scalars": {"u64": 2**64 - 1, "blob": b"\x00", "color": "BLUE"},
        "note": {"body": "b"},
    }
    message = tree.from_dict(fields)
    assert message.to_dict() == fields
    assert tree.from_dict({"label": None}).to_dict() == {}
    for bad in ({"children": {"label": "a"}}, {"scalars": [1]}, {3: "x"}, [1]):
        with pytest.raises(TypeError):
            tree.from_dict(bad)


def test_required_fields(values):
    strict = values["pytest.values.Strict"]
    with pytest.raises(kelvane.ParseError, match="missing required") as raised:
        strict.from_dict({"id": 1, "items": [{"id": 2}, {}]})
    assert raised.value.path == "items[1].id"
    partial = strict.from_dict({"inner": {}}, partial=True)
    assert not partial.is_initialized()
    assert strict.parse(partial.serialize(), partial=True) == partial
