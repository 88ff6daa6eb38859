"""Fixtures of the kelvane module's tests: the test schemas, the demo schema
and the kelvane program of the same build (KELVANE_PROGRAM)."""

import os
import pathlib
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
