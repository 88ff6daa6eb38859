"""Repeating a workload of every kind of call must not make the process
grow: after a warm-up, 20000 more rounds may add at most 8 MiB of resident
memory. One parsed message of the workload takes about 20 KiB, so leaking
even one message a round would add hundreds of MiB."""

import gc
import io
import os

import kelvane

ROUNDS = 20000
BOUND = 8 << 20


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def workload(tree, data):
    message = tree.parse(data)
    fields = message.to_dict()
    assert tree.parse_dict(data) == fields
    again = tree.from_dict(fields)
    again.children.add(label="more").weights.extend(range(10))
    again.left.left.label = "deep"
    view = again.children[0]
    del again
    view.tags.append("kept alive by the view")
    tree.from_json(message.to_json())
    tree.from_text(message.to_text())
    for bad in (data[:-1], b"\x12\x80\x80\x01" * 10):
        try:
            tree.parse(bad)
        except kelvane.ParseError:
            pass
    try:
        message.weights = [1, "two"]
    except TypeError:
        pass
    stream = io.BytesIO()
    kelvane.write_delimited(stream, message)
    kelvane.write_delimited(stream, message)
    stream.seek(0)
    assert len(list(kelvane.read_delimited(stream, tree))) == 2
    return message.serialize()


def test_repeated_work_does_not_grow_memory(values):
    tree = values["pytest.values.Tree"]
    data = tree(label="x" * 100,
                children=[{"label": str(i), "weights": list(range(20)),
                           "tags": ["t" * 30] * 3} for i in range(20)]).serialize()
    assert len(data) > 2000
    for _ in range(2000):
        workload(tree, data)
    gc.collect()
    before = resident_bytes()
    for _ in range(ROUNDS):
        workload(tree, data)
    gc.collect()
    grown = resident_bytes() - before
    assert grown < BOUND, f"resident memory grew by {grown} bytes"


def test_reading_record_files_does_not_grow_memory(values, tmp_path):
    tree = values["pytest.values.Tree"]
    path = tmp_path / "trees.kvr"
    with kelvane.write_records(path, tree) as records:
        for i in range(200):
            records.write(tree(label=str(i), weights=list(range(20))))

    def read():
        records = kelvane.open_records(path)
        assert sum(1 for _ in records) == 200
        assert records.schema.types

    for _ in range(200):
        read()
    gc.collect()
    before = resident_bytes()
    for _ in range(2000):
        read()
    gc.collect()
    grown = resident_bytes() - before
    assert grown < BOUND, f"resident memory grew by {grown} bytes"
