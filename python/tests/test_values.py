"""Field values between Python and messages: each C++ value type, its
range, and the errors for values of the wrong type or out of range."""

import math

import pytest

I32 = (-2**31, 2**31 - 1)
I64 = (-2**63, 2**63 - 1)
U32 = (0, 2**32 - 1)
U64 = (0, 2**64 - 1)

# (field, bounds) for every integer field: both ends must be kept exactly
# and one past either end refused.
INTEGER_FIELDS = [
    ("i32", I32), ("s32", I32), ("sf32", I32),
    ("i64", I64), ("s64", I64), ("sf64", I64),
    ("u32", U32), ("f32", U32),
    ("u64", U64), ("f64", U64),
]


@pytest.mark.parametrize("field,bounds", INTEGER_FIELDS)
def test_integer_bounds_survive_the_wire(values, field, bounds):
    scalars = values["pytest.values.Scalars"]
    for value in bounds:
        message = scalars(**{field: value})
        assert getattr(scalars.parse(message.serialize()), field) == value
    for value in (bounds[0] - 1, bounds[1] + 1):
        with pytest.raises(ValueError, match="out of range"):
            scalars(**{field: value})


# (field, a value of a wrong Python type)
WRONG_TYPES = [
    ("i32", 1.5), ("i32", "1"), ("i32", True), ("u64", None),
    ("real64", "2.0"), ("real32", True),
    ("flag", 1), ("flag", "yes"),
    ("text", b"bytes"), ("text", 5),
    ("blob", "text"),
    ("color", 1.0), ("color", True),
]


@pytest.mark.parametrize("field,value", WRONG_TYPES)
def test_a_value_of_the_wrong_type_raises_type_error(values, field, value):
    message = values["pytest.values.Scalars"](i32=3)
    with pytest.raises(TypeError, match=field):
        setattr(message, field, value)
    assert message.to_dict() == {"i32": 3}


def test_reals_and_their_limits(values):
    scalars = values["pytest.values.Scalars"]
    message = scalars(real64=1e300, real32=0.5)
    message.real64 = 3  # an int is a real too
    assert (message.real64, message.real32) == (3.0, 0.5)
    message.real32 = math.inf
    message.real64 = math.nan
    again = scalars.parse(message.serialize())
    assert again.real32 == math.inf and math.isnan(again.real64)
    with pytest.raises(ValueError, match="out of range"):
        message.real32 = 1e39
    with pytest.raises(ValueError, match="out of range"):
        message.real64 = 10**400


def test_strings_and_bytes(values):
    scalars = values["pytest.values.Scalars"]
    message = scalars(text="zürich ✓", blob=b"\x00\xff")
    message.blob = bytearray(b"\x01\x02")
    assert message.text == "zürich ✓"
    assert message.blob == b"\x01\x02"
    # Bytes that are not UTF-8 in a string field come back unchanged.
    raw = bytes([0x72, 3, 0x61, 0xff, 0x62])  # field 14, "a\xffb"
    parsed = scalars.parse(raw)
    assert parsed.text == "a\udcffb"
    assert parsed.serialize() == raw
    with pytest.raises(ValueError, match="UTF-8"):
        message.text = "\ud800"


def test_enums_by_name_and_number(values):
    scalars = values["pytest.values.Scalars"]
    message = scalars()
    assert message.color == "GREEN"  # the declared default
    message.color = 5
    assert message.color == "BLUE"
    message.color = "RED"
    assert message.to_dict(enums_as_numbers=True) == {"color": 0}
    for unknown in ("PURPLE", 2, 2**40):
        with pytest.raises(ValueError, match="pytest.values.Color has no value"):
            message.color = unknown
    assert message.color == "RED"


def test_unset_fields_read_their_defaults(values):
    message = values["pytest.values.Scalars"]()
    assert (message.i32, message.text, message.flag, message.blob) == \
        (0, "none", False, b"")
    assert not message.has("text")
    message.text = "none"
    assert message.has("text")
