"""Memory and threads: sub-messages keep their parents alive, views stay
valid when their parent's fields are cleared, and several threads may use
messages of one schema at once."""

import gc
import sys
import threading
import time

import kelvane
from conftest import DATA


def test_a_sub_message_outlives_its_deleted_parent(values):
    tree = values["pytest.values.Tree"]
    message = tree(left={"label": "kept", "children": [{"label": "c"}]})
    left = message.left
    child = message.left.children[0]
    weights = message.left.weights
    del message
    gc.collect()
    assert left.label == "kept" and child.label == "c"
    weights.append(4)
    assert left.to_dict() == {"label": "kept", "children": [{"label": "c"}],
                              "weights": [4]}


def test_a_schema_outlives_its_last_name():
    message = kelvane.load("values.drune", include=[DATA])[
        "pytest.values.Tree"](label="x")
    gc.collect()
    assert message.message_type.schema["pytest.values.Tree"].parse(
        message.serialize()) == message


def test_views_stay_usable_after_their_fields_are_cleared(values):
    tree = values["pytest.values.Tree"]
    message = tree(left={"label": "a"}, children=[{"label": "b"}])
    left, child = message.left, message.children[0]
    message.clear()
    assert message.serialize() == b""
    # The views read and write storage their parent keeps for reuse; none
    # of it is freed while they live.
    left.label = "again"
    child.label = "again"
    assert isinstance(left.to_dict(), dict) and child.label == "again"
    message.children = [{"label": "new"}]
    assert message.children[0].label == "new"


def test_threads_on_different_messages(values):
    tree = values["pytest.values.Tree"]
    # Large enough to be parsed and serialized without the interpreter lock.
    expected = tree(children=[{"label": str(i), "weights": list(range(50))}
                              for i in range(1000)])
    data = expected.serialize()
    assert len(data) > 64 << 10
    failures = []

    def work():
        try:
            for _ in range(20):
                message = tree.parse(data)
                message.children[0].label = "changed"
                again = tree.parse(message.serialize())
                if again.children[0].label != "changed" or \
                        len(again.children) != 1000:
                    failures.append("wrong content")
        except Exception as error:  # reported below, with the thread's error
            failures.append(repr(error))

    threads = [threading.Thread(target=work) for _ in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert failures == []


def test_writes_during_a_serialization_in_another_thread(values):
    tree = values["pytest.values.Tree"]
    message = tree(children=[{"weights": list(range(100))}
                             for _ in range(2000)])
    size = len(message.serialize())
    stop = threading.Event()
    outputs = []

    def serialize():
        while not stop.is_set():
            outputs.append(len(message.serialize()))

    thread = threading.Thread(target=serialize)
    thread.start()
    refused = 0
    try:
        for i in range(2000):
            try:
                message.label = "x" if i % 2 else ""
                message.clear("label")
            except RuntimeError as error:
                assert "serialized by another thread" in str(error)
                refused += 1
    finally:
        stop.set()
        thread.join()
    # Each serialization saw the message either without the label or with
    # it; never a torn state.
    assert set(outputs) <= {size, size + 2, size + 3}
    assert tree.parse(message.serialize()).children[0].weights[99] == 99


def test_large_inputs_are_handled_without_the_interpreter_lock(values):
    """Another thread runs Python code during a large parse or serialize.
    With a switch interval of minutes, the main thread hands over the lock
    only where C code releases it, so without the release the counting
    thread could not count during the call."""
    tree = values["pytest.values.Tree"]
    message = tree(tags=["x" * 1000] * 8000)
    data = message.serialize()
    counter = [0]
    stop = threading.Event()

    def count():
        while not stop.is_set():
            counter[0] += 1
            time.sleep(0)  # lets the main thread take the lock back

    interval = sys.getswitchinterval()
    sys.setswitchinterval(300)
    thread = threading.Thread(target=count)
    thread.start()
    try:
        while counter[0] == 0:
            time.sleep(0.001)
        for call in (lambda: tree.parse(data), message.serialize):
            # On a loaded machine the counting thread may not get a processor
            # during one call; holding the lock it could never count.
            for _ in range(50):
                before = counter[0]
                call()
                if counter[0] > before:
                    break
            assert counter[0] > before
    finally:
        stop.set()
        thread.join()
        sys.setswitchinterval(interval)
