"""Round trips between the module and the kelvane program of the same
build: bytes written by one are read by the other."""

import json

import pytest

from conftest import DATA, DEMO


def schema_args(include, file):
    return ["-I", include, file]


def test_the_programs_binary_reads_back_identically(program, demo):
    text = (DEMO / "addressbook.txt").read_bytes()
    encoded = program("encode", "--type=demo.AddressBook",
                      *schema_args(DEMO, "addressbook.drune"), input=text)
    assert encoded.returncode == 0, encoded.stderr
    book = demo["demo.AddressBook"].parse(encoded.stdout)
    assert book.serialize() == encoded.stdout
    decoded = program("decode", "--type=demo.AddressBook",
                      *schema_args(DEMO, "addressbook.drune"),
                      input=encoded.stdout)
    assert decoded.stdout.decode() == book.to_text()


def test_the_modules_binary_reads_back_in_the_program(program, values):
    tree = values["pytest.values.Tree"]
    message = tree(label="zürich", children=[{"weights": [-1, 2**31 - 1]}],
                   note={"body": "b"}, scalars={"u64": 2**64 - 1,
                                                "real32": 0.1,
                                                "blob": b"\x00\xff"})
    message["pytest.values.rank"] = -3
    for to, expected in [("text", message.to_text()),
                         ("json", message.to_json())]:
        converted = program("convert", "--from=binary", f"--to={to}",
                            "--type=pytest.values.Tree",
                            *schema_args(DATA, "values.drune"),
                            input=message.serialize())
        assert converted.returncode == 0, converted.stderr
        assert converted.stdout.decode().rstrip("\n") == expected.rstrip("\n")
    again = program("convert", "--from=json", "--to=binary",
                    "--type=pytest.values.Tree",
                    *schema_args(DATA, "values.drune"),
                    input=message.to_json().encode())
    assert tree.parse(again.stdout) == tree.from_json(message.to_json())
    assert json.loads(message.to_json())["[pytest.values.rank]"] == -3
