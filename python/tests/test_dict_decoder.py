"""parse_dict must give exactly parse(data).to_dict(), keys in the same
order, or the same ParseError: on inputs that the fast decoder handles
itself and on those it hands to the message path."""

import pytest

import kelvane
from conftest import mutations, varint


def outcome(call):
    try:
        result = call()
    except kelvane.ParseError as error:
        return ("error", str(error))
    # The repr shows the order of the keys, and NaN equal to itself.
    return ("dict", repr(result))


def assert_same(message_type, data, **options):
    fast = outcome(lambda: message_type.parse_dict(data, **options))
    slow = outcome(
        lambda: message_type.parse(data, partial=options.get("partial", False))
        .to_dict(enums_as_numbers=options.get("enums_as_numbers", False)))
    assert fast == slow


# (type, bytes): each a case the fast decoder must get right or hand on.
CASES = [
    ("Scalars", b""),
    ("Scalars", b"\x08\xff\xff\xff\xff\x0f"),               # int32 -1 in 5 bytes
    ("Scalars", b"\x08" + b"\xff" * 9 + b"\x01"),            # int32 -1 in 10
    ("Scalars", b"\x10" + b"\xff" * 9 + b"\x02"),            # over 64 bits
    ("Scalars", b"\x18\xff\xff\xff\xff\x1f"),               # uint32 past 32 bits
    ("Scalars", b"\x28\x03\x30\x03"),                       # sint32, sint64
    ("Scalars", b"\x3d\xff\xff\xff\xff\x45" + b"\xff" * 8),  # fixed32, fixed64
    ("Scalars", b"\x4d\x00\x00\x00\x80\x51" + b"\x00" * 7 + b"\x80"),
    ("Scalars", b"\x5d\x00\x00\xc0\x7f\x61" + b"\x00" * 6 + b"\xf0\x7f"),
    ("Scalars", b"\x68\x80\x80\x80\x80\x10"),               # bool, high bits
    ("Scalars", b"\x68\x02"),
    ("Scalars", b"\x72\x02\xc3\x28"),                       # not UTF-8
    ("Scalars", b"\x7a\x01\x00\x80\x01\x05"),               # bytes, color BLUE
    ("Scalars", b"\x80\x01\x02"),                           # color 2: unknown
    ("Scalars", b"\x80\x01\xff\xff\xff\xff\x0f"),           # color -1
    ("Scalars", b"\x10\x01\x08\x02\x10\x03"),               # out of order, twice
    ("Scalars", b"\x08\x01\x98\x06\x01"),                   # unknown field 99
    ("Scalars", b"\x0a\x00"),                               # wrong wire type
    ("Tree", b"\x12\x02\x0a\x00\x12\x02\x20\x01"),          # left given twice
    ("Tree", b"\x1a\x00\x1a\x02\x20\x05\x20\x07"),          # children, weights
    ("Tree", b"\x22\x02\x01\x02"),                          # packed weights
    ("Tree", b"\x30\x05\x30\x00\x30\x02"),                  # colors, one unknown
    ("Tree", b"\x3b\x42\x01x\x3c"),                         # a group
    ("Tree", b"\xa0\x06\x07"),                              # extension rank
    ("Tree", b"\x4a\x03\x80\x01\x01\x0a\x01a"),             # scalars, then label
    ("Strict", b"\x08\x01\x12\x00"),                        # inner lacks id
    ("Strict", b"\x08\x01\x1a\x02\x08\x02"),
]


@pytest.mark.parametrize("name,data", CASES)
def test_cases(values, name, data):
    message_type = values["pytest.values." + name]
    assert_same(message_type, data)
    assert_same(message_type, data, enums_as_numbers=True, partial=True)


def test_nesting_at_and_past_the_limit(values):
    tree = values["pytest.values.Tree"]
    for levels in (64, 65):
        inner = b""
        for _ in range(levels):
            inner = b"\x12" + varint(len(inner)) + inner
        assert_same(tree, inner)


def test_mutated_records(values, sample_encodings):
    for data in mutations(sample_encodings, 3000, seed=11):
        for name in ("Tree", "Scalars"):
            assert_same(values["pytest.values." + name], data)
