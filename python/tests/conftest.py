"""Fixtures of the kelvane module's tests: the test schemas, the demo schema
and the kelvane program of the same build (KELVANE_PROGRAM)."""

import os
import pathlib
import random
import subprocess

import pytest

import kelvane

DATA = pathlib.Path(__file__).resolve().parent / "data"
SOURCE_ROOT = pathlib.Path(__file__).resolve().parents[2]
DEMO = SOURCE_ROOT / "examples" / "demo"


@pytest.fixture(scope="session")
def values():
    return kelvane.load("values.drune", include=[DATA])


@pytest.fixture(scope="session")
def demo():
    return kelvane.load("addressbook.drune", include=[DEMO])


@pytest.fixture(scope="session")
def program():
    """Runs the kelvane program: program(*args, input=bytes) -> the completed
    process, its output in bytes."""
    path = os.environ.get("KELVANE_PROGRAM")
    if not path:
        pytest.skip("KELVANE_PROGRAM names no kelvane program")

    def run(*args, input=b""):
        return subprocess.run([path, *map(str, args)], input=input,
                              capture_output=True, check=False)

    return run


def mutations(seeds, count, seed):
    """`count` variants of the byte strings `seeds`, each with one to three
    random byte changes, cuts or insertions; the same for every run."""
    rng = random.Random(seed)
    for _ in range(count):
        data = bytearray(rng.choice(seeds))
        for _ in range(rng.randrange(1, 4)):
            action = rng.randrange(3)
            if action == 0 and data:
                data[rng.randrange(len(data))] = rng.randrange(256)
            elif action == 1 and data:
                del data[rng.randrange(len(data)):]
            else:
                data.insert(rng.randrange(len(data) + 1), rng.randrange(256))
        yield bytes(data)


@pytest.fixture(scope="session")
def sample_encodings(values):
    """Encodings of messages of the test schema that use most of it."""
    tree = values["pytest.values.Tree"]
    return [
        tree(label="root", weights=[1, -1, 300], tags=["a", "ü"],
             colors=["BLUE", "RED"], note={"body": "n"},
             children=[{"label": "c", "scalars": {"u64": 2**64 - 1,
                                                  "real32": 0.1,
                                                  "color": "BLUE"}}],
             left={"left": {"label": "deep"}}).serialize(),
        values["pytest.values.Scalars"](i32=-5, s64=-7, f64=9, sf32=-1,
                                        real64=2.5, flag=True, text="t",
                                        blob=b"\x00").serialize(),
    ]


def varint(value):
    """`value` encoded as a varint."""
    out = bytearray()
    while value >= 0x80:
        out.append(value & 0x7F | 0x80)
        value >>= 7
    out.append(value)
    return bytes(out)
