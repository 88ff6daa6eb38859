"""Every example of docs/python.md, run in order in one namespace from the
top of the source tree, as the page says."""

import re

from conftest import SOURCE_ROOT

PAGE = SOURCE_ROOT / "docs" / "python.md"


def test_the_examples_of_the_documentation(monkeypatch):
    examples = re.findall(r"```python\n(.*?)```", PAGE.read_text(), re.S)
    assert examples
    monkeypatch.chdir(SOURCE_ROOT)
    namespace = {}
    for number, example in enumerate(examples, 1):
        code = compile(example, f"{PAGE.name}, example {number}", "exec")
        exec(code, namespace)
