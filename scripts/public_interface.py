#!/usr/bin/env python3
"""Lists what the installed package offers: its headers and the symbols its
shared library exports, and compares that with the committed list.

    public_interface.py check|update --cmake CMAKE --build BUILD_DIR
        --work WORK_DIR --nm NM --cxxfilt CXXFILT --library LIBRARY
        --list LIST_FILE

installs BUILD_DIR into WORK_DIR (emptied first), lists every file under its
include/ and the symbols that LIBRARY (the shared library's path relative to
WORK_DIR) defines and exports, and then either compares them with LIST_FILE
(check: exit status 1 and the differences when they differ) or rewrites
LIST_FILE (update). Run through CMake: the test public_interface checks, the
target update_public_interface updates.

Only the library's own names count (the namespace zentara::kelvane), and only
strong definitions, vtables and type information: weak definitions (inline
and template code emitted where it is used) and unique objects differ with
the optimisation level and the compiler's version, and the standard
library's instantiations are not ours.
"""

import argparse
import pathlib
import re
import shutil
import subprocess
import sys

HEADER = """\
# What the installed package offers: the headers installed under include/ and
# the symbols that the shared library exports, as the test public_interface
# lists them from a g++ build on Linux (scripts/public_interface.py says which
# symbols count). A change that adds, removes or renames either updates this
# file in the same commit:
#   cmake --build <build dir> --target update_public_interface
"""

# Mangled names in the namespace zentara::kelvane: functions and objects
# (_ZN, with qualifiers), vtables, VTTs, type information and its name
# (_ZTV, _ZTT, _ZTI, _ZTS), and thunks (_ZTh, _ZTv, _ZTc).
OWN_SYMBOL = re.compile(r"^_Z(T[VTIS]|Th|Tv|Tc)?N[KVRLO]*7zentara7kelvane")
STRONG_OR_VTABLE = set("TDRBV")


def run(command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def installed_headers(prefix):
    include = prefix / "include"
    return sorted(
        path.relative_to(include).as_posix()
        for path in include.rglob("*")
        if path.is_file()
    )


def exported_symbols(nm, cxxfilt, library):
    mangled = []
    for line in run([nm, "-D", "--defined-only", str(library)]).splitlines():
        fields = line.split()
        if len(fields) == 3 and fields[1] in STRONG_OR_VTABLE and OWN_SYMBOL.match(fields[2]):
            mangled.append(fields[2])
    demangled = subprocess.run(
        [cxxfilt], input="\n".join(mangled) + "\n", check=True,
        capture_output=True, text=True).stdout.splitlines()
    return sorted(demangled)


def render(headers, symbols):
    return (HEADER + "[headers]\n" + "".join(h + "\n" for h in headers) +
            "[symbols]\n" + "".join(s + "\n" for s in symbols))


def sections(text):
    """The entries of each section of a list file's text, as sets."""
    entries = {"headers": set(), "symbols": set()}
    current = None
    for line in text.splitlines():
        if line.startswith("#"):
            continue
        if line.startswith("[") and line.endswith("]"):
            current = entries.setdefault(line[1:-1], set())
        elif current is not None:
            current.add(line)
    return entries


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("mode", choices=["check", "update"])
    for option in ["cmake", "build", "work", "nm", "cxxfilt", "library", "list"]:
        parser.add_argument("--" + option, required=True)
    args = parser.parse_args()

    work = pathlib.Path(args.work)
    shutil.rmtree(work, ignore_errors=True)
    run([args.cmake, "--install", args.build, "--prefix", str(work)])
    library = work / args.library
    if not library.is_file():
        sys.exit(f"public_interface: the install has no {args.library}")
    actual = render(installed_headers(work),
                    exported_symbols(args.nm, args.cxxfilt, library))

    list_file = pathlib.Path(args.list)
    if args.mode == "update":
        list_file.write_text(actual)
        print(f"public_interface: wrote {list_file}")
        return 0

    expected = list_file.read_text() if list_file.is_file() else ""
    if actual == expected:
        print(f"public_interface: the install matches {list_file}")
        return 0
    was, now = sections(expected), sections(actual)
    for section in ["headers", "symbols"]:
        for entry in sorted(now[section] - was[section]):
            print(f"{section}: not in the list:  {entry}")
        for entry in sorted(was[section] - now[section]):
            print(f"{section}: in the list, gone: {entry}")
    print(f"\npublic_interface: the installed headers or the exported symbols "
          f"differ from {list_file}.\nIf the change is meant, update the list "
          f"and commit it with the change:\n"
          f"  cmake --build {args.build} --target update_public_interface")
    return 1


if __name__ == "__main__":
    sys.exit(main())
