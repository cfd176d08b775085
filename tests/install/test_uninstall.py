"""The README's uninstall from source, `cmake -P build/uninstall.cmake`, after
its install and registration: every file the install made goes, the folders it
made go with them, and what was there before stays as it was (folders of the
system's own, another program's desktop entry and the desktop's list of it)."""

import os
import shutil
import subprocess
import tempfile
import unittest

from installation import BUILD_DIR, PREFIX

CMAKE = os.environ.get("CMAKE_COMMAND", "cmake")
OTHER_ENTRY = """[Desktop Entry]
Type=Application
Name=Other
Exec=true %f
MimeType=audio/x-wav;
"""


def snapshot(top):
    found = {}
    for folder, dirs, files in os.walk(top):
        for name in dirs:
            found[os.path.relpath(os.path.join(folder, name), top) + "/"] = None
        for name in files:
            with open(os.path.join(folder, name), "rb") as f:
                found[os.path.relpath(os.path.join(folder, name), top)] = f.read()
    return found


class Uninstall(unittest.TestCase):
    def setUp(self):
        # The install writes its lists into the build folder, where a real
        # install's may be: they are put back afterwards.
        self.kept = {}
        for name in ("install_manifest.txt", "install_folders.txt"):
            path = os.path.join(BUILD_DIR, name)
            if os.path.exists(path):
                with open(path, "rb") as f:
                    self.kept[path] = f.read()
        self.addCleanup(self.restore_lists)
        self.work = tempfile.mkdtemp(prefix="sonetta-uninstall-")
        self.addCleanup(shutil.rmtree, self.work, True)

    def restore_lists(self):
        for name in ("install_manifest.txt", "install_folders.txt"):
            path = os.path.join(BUILD_DIR, name)
            if path in self.kept:
                with open(path, "wb") as f:
                    f.write(self.kept[path])
            elif os.path.exists(path):
                os.remove(path)

    def run_cmake(self, destdir, *args):
        result = subprocess.run([CMAKE, *args], env=dict(os.environ, DESTDIR=destdir), capture_output=True,
                                text=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def install_and_uninstall(self, destdir):
        root = destdir + PREFIX
        self.run_cmake(destdir, "--install", BUILD_DIR, "--prefix", PREFIX)
        subprocess.run(["update-desktop-database", os.path.join(root, "share", "applications")], check=True,
                       capture_output=True, timeout=30)
        self.run_cmake(destdir, "-P", os.path.join(BUILD_DIR, "uninstall.cmake"))

    def test_leaves_the_prefix_as_it_found_it(self):
        cases = {
            "an empty prefix": {},
            "the system's own folders": {"bin/": None, "share/man/man1/": None, "share/icons/hicolor/": None},
            "another program's entry": {"share/applications/other.desktop": OTHER_ENTRY},
        }
        for name, before in cases.items():
            with self.subTest(name):
                destdir = os.path.join(self.work, name.replace(" ", "-").replace("'", ""))
                root = destdir + PREFIX
                os.makedirs(root)
                for path, content in before.items():
                    os.makedirs(os.path.join(root, os.path.dirname(path.rstrip("/"))), exist_ok=True)
                    if content is None:
                        os.makedirs(os.path.join(root, path), exist_ok=True)
                    else:
                        with open(os.path.join(root, path), "w") as f:
                            f.write(content)
                applications = os.path.join(root, "share", "applications")
                if before.get("share/applications/other.desktop"):
                    subprocess.run(["update-desktop-database", applications], check=True, timeout=30)
                expected = snapshot(root)

                self.install_and_uninstall(destdir)

                after = snapshot(root)
                self.assertEqual(sorted(after), sorted(expected))
                self.assertEqual(after, expected)


if __name__ == "__main__":
    unittest.main(verbosity=2)
