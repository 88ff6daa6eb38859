#!/usr/bin/env python3
"""Runs every example of the user documentation and compares its output.

Each fenced block of a checked document is one of:
  ```drune      a schema file; its first line is "// file: NAME.drune"
  ```text       a text-format message; first line "# file: NAME.txt"
  ```json       a JSON message; first line "// file: NAME.json" (the line is
                not part of the file)
  ```console    commands, each on a line starting with "$ " (continued by
                lines ending in "\\"), each followed by the exact output it
                prints (standard output and standard error together)
Blocks of any other kind are an error, so that no example goes unchecked.

All files of a document are written to a fresh directory that also holds a
copy of the example schemas, and every schema file whose name does not begin
with "bad_" must build. Then the console blocks run in order, in one bash
process per document, with the kelvane program first on the PATH; "$?" thus
refers to the command before.

Usage: doc_examples.py KELVANE DEMO_DIR DOC.md... [--update]
--update rewrites the outputs in the documents with what the commands print.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

FENCE = re.compile(r"^```(\w*)\s*$")
FILE_LINE = {
    "drune": re.compile(r"^// file: (\S+)$"),
    "text": re.compile(r"^# file: (\S+)$"),
    "json": re.compile(r"^// file: (\S+)$"),
}


class Block:
    def __init__(self, kind, start, lines):
        self.kind = kind
        self.start = start  # index of the first line after the fence
        self.lines = lines


def read_blocks(path, lines):
    blocks = []
    i = 0
    while i < len(lines):
        match = FENCE.match(lines[i])
        if not match:
            i += 1
            continue
        kind = match.group(1)
        end = i + 1
        while end < len(lines) and lines[end].rstrip("\n") != "```":
            end += 1
        if end == len(lines):
            sys.exit("%s:%d: unclosed code block" % (path, i + 1))
        if kind not in ("drune", "text", "json", "console"):
            sys.exit("%s:%d: code block of kind '%s' is not checked; use "
                     "drune, text, json or console" % (path, i + 1, kind))
        blocks.append(Block(kind, i + 1, lines[i + 1:end]))
        i = end + 1
    return blocks


def parse_console(block):
    """The (command, expected output lines) pairs of a console block."""
    commands = []
    i = 0
    lines = block.lines
    while i < len(lines):
        if not lines[i].startswith("$ "):
            sys.exit("console block line %d: expected a command" %
                     (block.start + i + 1))
        command = lines[i][2:].rstrip("\n")
        i += 1
        while command.endswith("\\"):
            command = command + "\n" + lines[i].rstrip("\n")
            i += 1
        first_output = i
        while i < len(lines) and not lines[i].startswith("$ "):
            i += 1
        commands.append((command, first_output, i))
    return commands


def check_document(kelvane, demo_dir, path, update):
    with open(path) as f:
        lines = f.readlines()
    blocks = read_blocks(path, lines)
    work = tempfile.mkdtemp(prefix="kelvane-doc-")
    failures = 0
    try:
        for name in os.listdir(demo_dir):
            shutil.copy(os.path.join(demo_dir, name), work)
        schemas = []
        for block in blocks:
            if block.kind == "console":
                continue
            match = FILE_LINE[block.kind].match(block.lines[0].rstrip("\n")) \
                if block.lines else None
            if not match:
                sys.exit("%s:%d: a %s block must begin with its file name" %
                         (path, block.start + 1, block.kind))
            # The file-name line is a comment in schema and text files.
            content = block.lines[1:] if block.kind == "json" else block.lines
            with open(os.path.join(work, match.group(1)), "w") as f:
                f.writelines(content)
            if block.kind == "drune" and not match.group(1).startswith("bad_"):
                schemas.append((match.group(1), block.start))
        env = dict(os.environ)
        bin_dir = os.path.join(work, ".bin")
        os.mkdir(bin_dir)
        os.symlink(os.path.abspath(kelvane), os.path.join(bin_dir, "kelvane"))
        env["PATH"] = bin_dir + os.pathsep + env["PATH"]

        for name, start in schemas:
            result = subprocess.run([kelvane, "check", name], cwd=work,
                                    stdout=subprocess.PIPE,
                                    stderr=subprocess.STDOUT, text=True)
            if result.returncode != 0:
                print("%s:%d: %s does not build:\n%s" %
                      (path, start, name, result.stdout))
                failures += 1

        runs = []
        for block in blocks:
            if block.kind == "console":
                for command, first, end in parse_console(block):
                    runs.append((command, block.start + first,
                                 block.start + end))
        script = []
        for number, (command, _, _) in enumerate(runs):
            script.append("{ %s\n} > .out%d 2>&1" % (command, number))
        subprocess.run(["bash", "-c", "\n".join(script)], cwd=work, env=env)
        replacements = []
        for number, (command, first, end) in enumerate(runs):
            with open(os.path.join(work, ".out%d" % number),
                      errors="backslashreplace") as f:
                actual = f.read()
            expected = "".join(lines[first:end])
            if actual != expected:
                replacements.append((first, end, actual))
                if not update:
                    print("%s:%d: output of '%s' differs\n--- expected\n%s"
                          "--- actual\n%s" % (path, first, command, expected,
                                              actual))
                    failures += 1
        if update and replacements:
            for first, end, actual in reversed(replacements):
                new = actual.splitlines(keepends=True)
                if new and not new[-1].endswith("\n"):
                    new[-1] += "\n"
                lines[first:end] = new
            with open(path, "w") as f:
                f.writelines(lines)
            print("%s: updated %d outputs" % (path, len(replacements)))
    finally:
        shutil.rmtree(work)
    return failures


def main():
    args = [a for a in sys.argv[1:] if a != "--update"]
    update = len(args) != len(sys.argv) - 1
    if len(args) < 3:
        sys.exit(__doc__)
    kelvane, demo_dir, documents = os.path.abspath(args[0]), args[1], args[2:]
    failures = 0
    for document in documents:
        failures += check_document(kelvane, demo_dir, document, update)
    if failures:
        print("%d example(s) failed" % failures)
        return 1
    print("all examples of %d document(s) pass" % len(documents))
    return 0


if __name__ == "__main__":
    sys.exit(main())
