"""Installs the build tree into a fresh DESTDIR (the fixture the other install
tests need), as the README's `cmake --install --strip` does, with the default prefix."""

import os
import shutil
import subprocess
import sys

from installation import BUILD_DIR, DESTDIR, PREFIX

shutil.rmtree(DESTDIR, ignore_errors=True)
os.makedirs(DESTDIR)
env = dict(os.environ, DESTDIR=DESTDIR)
cmake = os.environ.get("CMAKE_COMMAND", "cmake")
result = subprocess.run([cmake, "--install", BUILD_DIR, "--prefix", PREFIX, "--strip"], env=env,
                        capture_output=True, text=True, timeout=120)
print(result.stdout, end="")
print(result.stderr, end="", file=sys.stderr)
sys.exit(result.returncode)
