#!/usr/bin/env python3
"""Holds the layers to their includes: dependencies point downwards only, of
the layers only vcl/ sees Qt and only mci/ the sound libraries, and the
application code (app/, sonetta/, Unit2/) sees nothing but vcl/, itself and the
C++ standard library. resources/ (build-time generators), tests/ and bench/ are
not checked. Prints every include that breaks a rule and fails if there is one."""

import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')

# The C++ standard library's headers (C++20), and the C headers it carries.
STANDARD = set("""
algorithm any array atomic barrier bit bitset charconv chrono compare complex concepts
condition_variable coroutine deque exception execution expected filesystem format
forward_list fstream functional future initializer_list iomanip ios iosfwd iostream
istream iterator latch limits list locale map memory memory_resource mutex new numbers
numeric optional ostream queue random ranges ratio regex scoped_allocator semaphore set
shared_mutex source_location span sstream stack stdexcept stop_token streambuf string
string_view syncstream system_error thread tuple type_traits typeindex typeinfo
unordered_map unordered_set utility valarray variant vector version
cassert cctype cerrno cfenv cfloat cinttypes climits clocale cmath csetjmp csignal
cstdarg cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar cwctype
""".split())

# Project folders each layer may include from, lowest layer first.
PROJECT = {
    "os": {"os"},
    "mci": {"mci", "os"},
    "vcl": {"vcl", "mci", "os"},
    "sonetta": {"sonetta", "Unit2", "vcl"},
    "Unit2": {"Unit2", "sonetta", "vcl"},
    "app": {"app", "sonetta", "Unit2", "vcl"},
}
APPLICATION = {"sonetta", "Unit2", "app"}
PROJECT_FOLDERS = set(PROJECT) | {"resources", "tests", "bench"}


def library_of(header):
    """Which outside library an angle-bracket include belongs to, if one that a rule names."""
    first = header.split("/")[0]
    if first.startswith("Qt") or re.match(r"Q[A-Za-z]+$", header) or re.match(r"q[a-z_]+\.h$", header):
        return "Qt"
    if first == "pulse":
        return "libpulse"
    if header.startswith("SDL"):
        return "SDL2"
    if header.startswith("sndfile"):
        return "libsndfile"
    if first == "xcb":
        return "xcb"
    return None


ALLOWED_LIBRARIES = {
    "vcl": {"Qt", "xcb"},
    "mci": {"libpulse", "SDL2", "libsndfile"},
}


def check(path, layer):
    faults = []
    for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
        m = INCLUDE.match(line)
        if not m:
            continue
        kind, header = m.groups()
        where = f"{path.relative_to(ROOT)}:{number}: {line.strip()}"
        if kind == '"':
            folder = header.split("/")[0] if "/" in header else layer
            if folder in PROJECT_FOLDERS and folder not in PROJECT[layer]:
                faults.append(f"{where}: {layer}/ may not depend on {folder}/")
            continue
        library = library_of(header)
        if library and library not in ALLOWED_LIBRARIES.get(layer, set()):
            owners = [f"{name}/" for name, libraries in ALLOWED_LIBRARIES.items() if library in libraries]
            faults.append(f"{where}: only {' and '.join(owners)} may include {library}")
        elif layer in APPLICATION and header not in STANDARD:
            faults.append(f"{where}: the application code sees only vcl/ and the C++ standard library")
    return faults


def main():
    faults = []
    files = 0
    for layer in PROJECT:
        for path in sorted((ROOT / layer).rglob("*")):
            if path.suffix in (".cpp", ".h"):
                files += 1
                faults += check(path, layer)
    for fault in faults:
        print(fault)
    print(f"{files} files checked, {len(faults)} includes against the layer rules")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
