"""Loading schemas: files through include directories, containers written
by `kelvane schema`, and the problem lines of schemas that do not build,
which must be those `kelvane check` prints, notes included, with the
include directories named as this module's users know them."""

import pathlib

import pytest

import kelvane
from conftest import DATA, DEMO


def test_files_by_import_name_or_by_path(monkeypatch):
    by_name = kelvane.load(["addressbook.drune"], include=[str(DEMO)])
    by_path = kelvane.load(DEMO / "addressbook.drune", include=[DEMO])
    assert by_name.files == by_path.files == ["addressbook.drune"]
    assert "demo.Timestamp" in by_path  # from the imported file
    monkeypatch.chdir(DEMO)
    assert kelvane.load("addressbook.drune").files == ["addressbook.drune"]


@pytest.mark.parametrize("files", [
    ["broken/main.drune"],
    ["broken/faulty.drune", "broken/main.drune", "values.drune"],
    ["missing.drune"],
])
def test_schema_errors_are_the_lines_of_kelvane_check(program, files):
    checked = program("check", "-I", DATA, *[DATA / name for name in files])
    assert checked.returncode == 1
    expected = [line.replace("(add one with -I)",
                             "(add one to the include directories)")
                for line in checked.stderr.decode().splitlines()]
    with pytest.raises(kelvane.SchemaError) as raised:
        kelvane.load([DATA / name for name in files], include=[DATA])
    assert raised.value.errors == expected
    assert str(raised.value) == "\n".join(expected)
    assert isinstance(raised.value, kelvane.Error)


def test_a_file_outside_the_include_directories(tmp_path):
    outside = tmp_path / "outside.drune"
    outside.write_text('syntax = "drune2";\n')
    with pytest.raises(kelvane.SchemaError, match="Not inside any include"):
        kelvane.load(outside, include=[DATA])
    with pytest.raises(TypeError):
        kelvane.load(5)
    with pytest.raises(ValueError):
        kelvane.load([])


def test_containers_from_the_program(program, tmp_path):
    written = program("schema", "-I", DATA, "values.drune", "-o",
                      tmp_path / "values.schema")
    assert written.returncode == 0, written.stderr
    data = (tmp_path / "values.schema").read_bytes()
    schema = kelvane.Schema.from_container(data)
    assert schema.types == kelvane.load("values.drune", include=[DATA]).types
    tree = schema["pytest.values.Tree"]
    assert tree.parse(tree(label="x").serialize()).label == "x"
    for broken, words in [(data[:-1], "record 1: truncated"),
                          (b"\x03abc", "not a serialized FileDescriptorDrune")]:
        with pytest.raises(kelvane.SchemaError, match=words):
            kelvane.Schema.from_container(broken)
