"""Record files from Python: written with write_records, read back with
open_records (whole or in byte ranges) with the schema and metadata of
their header, and exchanged with the kelvane program's records commands."""

import io

import pytest

import kelvane
from conftest import DATA


@pytest.fixture
def tree(values):
    return values["pytest.values.Tree"]


def trees(tree, count):
    return [tree(label=str(i), weights=list(range(i % 7)),
                 children=[{"label": "c" * (i % 5)}]) for i in range(count)]


def write(path, tree, messages, **options):
    with kelvane.write_records(path, tree, **options) as records:
        for message in messages:
            records.write(message)


@pytest.mark.parametrize("codec", kelvane.record_codecs())
def test_round_trip_with_each_codec(tree, tmp_path, codec):
    messages = trees(tree, 3000)
    path = tmp_path / "trees.kvr"
    write(path, tree, messages, codec=codec, metadata={"source": "test"})
    records = kelvane.open_records(path)
    assert records.type.full_name == "pytest.values.Tree"
    assert records.metadata == {"source": b"test"}
    assert list(records) == [records.type.from_dict(m.to_dict())
                             for m in messages]
    assert records.damaged == []
    # The header's schema stands on its own, imports and nested types too.
    assert "pytest.values.Tree.Note" in records.schema.types


def test_byte_ranges_split_the_records(tree, tmp_path):
    messages = trees(tree, 20000)
    path = tmp_path / "trees.kvr"
    write(path, tree, messages, codec="none")
    size = path.stat().st_size
    labels = [m.label for m in messages]
    for cuts in ([0, size], [0, size // 3, 2 * size // 3, size],
                 [0, 1, size - 1, size]):
        read = []
        for begin, end in zip(cuts, cuts[1:]):
            read += [m.label for m in kelvane.open_records(path,
                                                           range=(begin, end))]
        assert read == labels, cuts
    for bad in ((5, 1), (-1, 4)):
        with pytest.raises(ValueError):
            kelvane.open_records(path, range=bad)
    with pytest.raises(TypeError):
        kelvane.open_records(path, range=(0, "end"))


def test_damaged_blocks_are_skipped(tree, tmp_path):
    messages = trees(tree, 20000)
    path = tmp_path / "trees.kvr"
    write(path, tree, messages, codec="none")
    data = bytearray(path.read_bytes())
    data[len(data) // 2] ^= 0xFF
    path.write_bytes(bytes(data))
    records = kelvane.open_records(path)
    labels = [m.label for m in records]
    assert records.damaged and "block at byte" in records.damaged[0]
    assert 0 < len(labels) < len(messages)
    expected = iter(m.label for m in messages)
    assert all(label in expected for label in labels)  # in order, none new


def test_a_record_that_does_not_parse(values, tmp_path):
    strict = values["pytest.values.Strict"]
    path = tmp_path / "strict.kvr"
    with kelvane.write_records(path, strict) as records:
        records.write(strict.from_dict({"inner": {}}, partial=True))
        records.write(strict(id=2))
    read = kelvane.open_records(path)
    with pytest.raises(kelvane.ParseError, match="block at byte") as raised:
        next(read)
    assert raised.value.path == "id"
    assert next(read).id == 2  # reading goes on after it


def test_errors_of_writing_and_reading(tree, values, tmp_path):
    path = tmp_path / "trees.kvr"
    with kelvane.write_records(path, tree) as records:
        records.write(tree(label="kept"))
        with pytest.raises(TypeError, match="pytest.values.Scalars"):
            records.write(values["pytest.values.Scalars"]())
    with pytest.raises(RuntimeError, match="closed"):
        records.write(tree())
    assert [m.label for m in kelvane.open_records(path)] == ["kept"]
    with pytest.raises(kelvane.Error, match="codec"):
        kelvane.write_records(tmp_path / "other.kvr", tree, codec="lz9")
    with pytest.raises(TypeError, match="metadata"):
        kelvane.write_records(tmp_path / "other.kvr", tree, metadata={"a": 1})
    (tmp_path / "text.kvr").write_text("not a record file")
    for name in ("text.kvr", "missing.kvr"):
        with pytest.raises(kelvane.Error, match=name):
            kelvane.open_records(tmp_path / name)


def test_files_of_the_program_and_of_the_module(program, tree, tmp_path):
    messages = trees(tree, 100)
    stream = io.BytesIO()
    for message in messages:
        kelvane.write_delimited(stream, message)
    from_program = tmp_path / "program.kvr"
    written = program("records", "write", "-I", DATA, "values.drune",
                      "--type=pytest.values.Tree", "--from=binary",
                      "--meta", "source=program", f"--out={from_program}",
                      input=stream.getvalue())
    assert written.returncode == 0, written.stderr
    records = kelvane.open_records(from_program)
    assert records.metadata == {"source": b"program"}
    assert [m.to_dict() for m in records] == [m.to_dict() for m in messages]
    from_module = tmp_path / "module.kvr"
    write(from_module, tree, messages)
    cat = program("records", "cat", from_module, "--to=binary")
    assert cat.returncode == 0, cat.stderr
    assert list(kelvane.read_delimited(io.BytesIO(cat.stdout), tree)) == \
        messages
