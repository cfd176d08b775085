"""What the install tests share: where the staged installation lives, the
files it must hold, and the environment of a desktop session that sees only
that installation and the system's own data.

The staged installation is made once per test run by stage.py (the CTest
fixture "sonetta_installed"): `cmake --install` of the build tree into a
temporary DESTDIR with the default prefix.
"""

import os
import shutil
import subprocess
import sys

# The desktop suite's rig holds the suite's one allow-list of the environment:
# nothing of the session the tests are started from reaches what they run.
sys.path.insert(0, os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "desktop")))
from rig import keep_only_allowed_environment  # noqa: E402

keep_only_allowed_environment()

BUILD_DIR = os.environ["SONETTA_BUILD_DIR"]
SOURCE_DIR = os.environ["SONETTA_SOURCE_DIR"]
DESTDIR = os.environ["SONETTA_DESTDIR"]
PREFIX = "/usr/local"
ROOT = DESTDIR + PREFIX

# Every file the installation holds, with its mode; a new install rule adds its file here.
EXPECTED_FILES = {
    "bin/sonetta": 0o755,
    "share/applications/sonetta.desktop": 0o644,
    "share/icons/hicolor/48x48/apps/sonetta.png": 0o644,
    "share/icons/hicolor/32x32/apps/sonetta.png": 0o644,
    "share/icons/hicolor/scalable/apps/sonetta.svg": 0o644,
    "share/metainfo/org.example.sonetta.metainfo.xml": 0o644,
    "share/man/man1/sonetta.1.gz": 0o644,
    "share/doc/sonetta/README.md": 0o644,
    "share/doc/sonetta/copyright": 0o644,
    "share/doc/sonetta/changelog.gz": 0o644,
    "share/lintian/overrides/sonetta": 0o644,
}

# The types the desktop entry claims; shared-mime-info calls .wav files
# audio/x-wav and knows the others as its aliases.
WAVE_TYPES = ["audio/wav", "audio/x-wav", "audio/vnd.wave", "audio/x-pn-wav"]

# CTest's way of saying "skipped".
SKIP = 77


def installed(relative):
    return os.path.join(ROOT, relative)


def registered_copy(folder):
    """A copy of the staged installation under `folder`, with its desktop entry
    registered as the package's trigger does it (update-desktop-database on the
    applications folder). The copy keeps the shared stage as cmake made it.
    Returns the copy's prefix folder."""
    shutil.copytree(DESTDIR, os.path.join(folder, "destdir"), symlinks=True)
    root = os.path.join(folder, "destdir") + PREFIX
    subprocess.run(["update-desktop-database", os.path.join(root, "share", "applications")],
                   check=True, capture_output=True, timeout=30)
    return root


def session_environment(home, root, base=None):
    """The environment of a desktop session whose applications are those of the
    installation at `root` (first) and the system's, with a fresh HOME and no
    desktop of a known kind, so that the freedesktop.org defaults apply."""
    env = dict(os.environ if base is None else base)
    for name in ("XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION",
                 "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID",
                 "XDG_CONFIG_DIRS", "BROWSER"):
        env.pop(name, None)
    env.update({
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(home, ".config"),
        "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
        "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        "XDG_DATA_DIRS": f"{root}/share:/usr/share",
        "PATH": f"{root}/bin:" + env.get("PATH", "/usr/bin:/bin"),
    })
    for folder in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"):
        os.makedirs(env[folder], exist_ok=True)
    return env
