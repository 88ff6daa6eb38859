"""Delimited streams on Python binary files: messages written one after
another, each as its size and its encoding, and read back one at a time."""

import io

import pytest

import kelvane


@pytest.fixture
def tree(values):
    return values["pytest.values.Tree"]


def write_all(messages):
    stream = io.BytesIO()
    for message in messages:
        kelvane.write_delimited(stream, message)
    return stream.getvalue()


def test_round_trip_through_a_file(tree, tmp_path):
    messages = [tree(label=str(i), weights=list(range(i))) for i in range(50)]
    messages.append(tree())  # an empty record, of size 0
    path = tmp_path / "trees.bin"
    with open(path, "wb") as file:
        for message in messages:
            kelvane.write_delimited(file, message)
    with open(path, "rb") as file:
        assert list(kelvane.read_delimited(file, tree)) == messages
    # The framing is the size as a varint, then the encoding.
    assert path.read_bytes()[:4] == b"\x03\x0a\x010"
    assert list(kelvane.read_delimited(io.BytesIO(b""), tree)) == []


def test_records_larger_than_a_buffer(tree):
    big = tree(tags=["x" * 1000] * 200)  # beyond the reader's buffer and
    data = write_all([big, tree(label="after")])  # the lock-free size
    read = list(kelvane.read_delimited(io.BytesIO(data), tree))
    assert read[0] == big and read[1].label == "after"


# (stream, the ParseError's offset and words of its message); the first
# record is always whole.
BROKEN = [
    (b"\x02\x0a\x00" + b"\x05\x0a\x03ab", 3, "truncated"),
    (b"\x02\x0a\x00" + b"\xff\xff\xff\xff\x7f", 3, "limit"),
    (b"\x02\x0a\x00" + b"\x02\x0a\x05", 4,
     "record 2 at byte 3: pytest.values.Tree: at byte 4 in label: length 5"),
]


@pytest.mark.parametrize("data,offset,words", BROKEN)
def test_broken_streams(tree, data, offset, words):
    messages = kelvane.read_delimited(io.BytesIO(data), tree)
    assert next(messages) == tree(label="")
    with pytest.raises(kelvane.ParseError, match=words) as raised:
        next(messages)
    assert raised.value.offset == offset


def test_required_fields_in_records(values):
    strict = values["pytest.values.Strict"]
    data = write_all([strict(id=1), strict.from_dict({}, partial=True)])
    messages = kelvane.read_delimited(io.BytesIO(data), strict)
    assert next(messages).id == 1
    with pytest.raises(kelvane.ParseError, match="missing required"):
        next(messages)
    partial = list(kelvane.read_delimited(io.BytesIO(data), strict,
                                          partial=True))
    assert len(partial) == 2


class FailingFile(io.RawIOBase):
    def readable(self):
        return True

    def read(self, size=-1):
        raise OSError("disk on fire")


class ReenteringFile(io.RawIOBase):
    """A file whose read() reads from the reader that is reading it."""

    def readable(self):
        return True

    def read(self, size=-1):
        return next(self.messages).serialize()


def test_a_reader_is_used_by_one_caller_at_a_time(tree):
    file = ReenteringFile()
    file.messages = kelvane.read_delimited(file, tree)
    with pytest.raises(RuntimeError, match="is being read"):
        next(file.messages)


def test_file_errors_reach_the_caller(tree):
    with pytest.raises(OSError, match="disk on fire"):
        next(kelvane.read_delimited(FailingFile(), tree))
    with pytest.raises(TypeError, match="binary mode"):
        next(kelvane.read_delimited(io.StringIO("abc"), tree))
    with pytest.raises(AttributeError):
        kelvane.write_delimited(object(), tree())
