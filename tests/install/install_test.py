#!/usr/bin/env python3
"""The installed program: `cmake --install` into a temporary prefix, checked file by
file and with the tools a desktop uses to read the files (desktop-file-validate,
appstreamcli, update-mime-database); the installed programs are run from there.
With LUMENBOX_CHECK_DEB=1 the Debian package is made with CPack and its file list
and control data are checked against the same installation.

Environment: LUMENBOX_BUILD_DIR (the configured and built tree)."""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

BUILD = os.environ["LUMENBOX_BUILD_DIR"]
APP_ID = "com.zentrel.Lumenbox"
ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)


def run(args, env=None, check=True):
    result = subprocess.run(args, capture_output=True, text=True, env=env, timeout=300)
    if check and result.returncode != 0:
        raise AssertionError(f"{args} failed ({result.returncode}):\n{result.stdout}\n{result.stderr}")
    return result


def read_text(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", path
    return struct.unpack(">II", head[16:24])


def tree(root):
    """Every file and link below root, relative, sorted."""
    out = []
    for folder, _, files in os.walk(root):
        for name in files:
            out.append(os.path.relpath(os.path.join(folder, name), root))
    return sorted(out)


def clean_env(home):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("LUMENBOX_", "XDG_"))}
    env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
               XDG_DATA_HOME=os.path.join(home, "data"), QT_QPA_PLATFORM="offscreen")
    return env


class InstalledTree(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="lumenbox-install-")
        cls.prefix = os.path.join(cls.tmp, "prefix")
        run(["cmake", "--install", BUILD, "--prefix", cls.prefix])
        cls.files = tree(cls.prefix)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def path(self, rel):
        return os.path.join(self.prefix, rel)

    def test_every_file_has_its_place(self):
        expected = [
            "bin/lumenbox", "bin/lumenbox-cli",
            "share/lumenbox/services.enc",
            "share/lumenbox/data/images/addImageOut.gif",
            "share/lumenbox/data/images/lumenbox-48.png",
            f"share/applications/{APP_ID}.desktop",
            f"share/applications/{APP_ID}.SendTo.desktop",
            f"share/mime/packages/{APP_ID}.xml",
            f"share/metainfo/{APP_ID}.metainfo.xml",
            f"share/icons/hicolor/scalable/apps/{APP_ID}.svg",
            "share/man/man1/lumenbox.1", "share/man/man1/lumenbox-cli.1",
        ] + [f"share/icons/hicolor/{s}x{s}/apps/{APP_ID}.png" for s in ICON_SIZES]
        for rel in expected:
            self.assertIn(rel, self.files)
        self.assertTrue(any(f.startswith("share/lumenbox/data/templates/") for f in self.files))
        for program in ("bin/lumenbox", "bin/lumenbox-cli"):
            self.assertTrue(os.access(self.path(program), os.X_OK), program)

    def test_nothing_else_is_installed(self):
        allowed = re.compile(r"^(bin/lumenbox(-cli)?"
                             r"|share/lumenbox/(services\.enc|data/(images|icons|templates)/.+)"
                             rf"|share/applications/{re.escape(APP_ID)}(\.SendTo)?\.desktop"
                             rf"|share/mime/packages/{re.escape(APP_ID)}\.xml"
                             rf"|share/metainfo/{re.escape(APP_ID)}\.metainfo\.xml"
                             rf"|share/icons/hicolor/[^/]+/apps/{re.escape(APP_ID)}\.(png|svg)"
                             r"|share/man/man1/lumenbox(-cli)?\.1)$")
        self.assertEqual([f for f in self.files if not allowed.match(f)], [])
        # Sources of the data stay out: the services document and the artwork.
        self.assertFalse([f for f in self.files if "artwork" in f or f.endswith("services.xml")])

    def test_icons_have_the_size_of_their_folder(self):
        for s in ICON_SIZES:
            self.assertEqual(png_size(self.path(f"share/icons/hicolor/{s}x{s}/apps/{APP_ID}.png")),
                             (s, s))

    def test_desktop_entries_pass_the_validator_and_name_installed_files(self):
        for name in (f"{APP_ID}.desktop", f"{APP_ID}.SendTo.desktop"):
            path = self.path("share/applications/" + name)
            result = run(["desktop-file-validate", path], check=False)
            self.assertEqual((result.returncode, result.stdout + result.stderr), (0, ""), name)
            text = read_text(path)
            self.assertIn(f"Icon={APP_ID}\n", text)
            for program in re.findall(r"^Exec=(\S+)", text, re.M):
                self.assertIn("bin/" + program, self.files)
        self.assertIn("application/x-lumenbox-album;",
                      read_text(self.path(f"share/applications/{APP_ID}.desktop")))

    def test_appstream_file_passes_the_validator(self):
        result = run(["appstreamcli", "validate", "--no-net", "--pedantic",
                      self.path(f"share/metainfo/{APP_ID}.metainfo.xml")], check=False)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_mime_package_gives_albums_their_type(self):
        mime = os.path.join(self.tmp, "mime")
        shutil.copytree(self.path("share/mime"), mime)
        run(["update-mime-database", mime])
        globs = read_text(os.path.join(mime, "globs2"))
        self.assertRegex(globs, r"(?m)^\d+:application/x-lumenbox-album:\*\.lbp$")
        types = read_text(os.path.join(mime, "types")).split()
        self.assertIn("application/x-lumenbox-album", types)

    def test_manual_pages_come_from_the_programs_help(self):
        for program, words in (("lumenbox", ["/upload", "LUMENBOX_HOME"]),
                               ("lumenbox-cli", ["upload", "album", "services"])):
            page = read_text(self.path(f"share/man/man1/{program}.1"))
            self.assertRegex(page, rf'(?m)^\.TH {re.escape(program.upper())} "1"')
            for word in words:
                self.assertIn(word.replace("-", "\\-"), page, program)

    def test_installed_programs_find_their_files_without_a_home(self):
        home = os.path.join(self.tmp, "home")
        env = clean_env(home)
        out = run([self.path("bin/lumenbox-cli"), "services", "list"], env=env).stdout
        self.assertTrue(out.strip(), "no services listed")
        # The user's program folder was filled from the installed tree.
        seeded = os.path.join(home, "data", "lumenbox")
        self.assertTrue(os.path.isfile(os.path.join(seeded, "services.enc")))
        self.assertTrue(os.path.isdir(os.path.join(seeded, "data", "templates")))
        version = run([self.path("bin/lumenbox"), "--version"], env=env).stdout
        self.assertRegex(version, r"^lumenbox \d+\.\d+\.\d+\.\d+\n$")


@unittest.skipUnless(os.environ.get("LUMENBOX_CHECK_DEB") == "1", "LUMENBOX_CHECK_DEB=1 makes the .deb")
class DebianPackage(unittest.TestCase):
    def test_package_holds_the_installed_tree_and_its_dependencies(self):
        tmp = tempfile.mkdtemp(prefix="lumenbox-deb-")
        try:
            run(["cpack", "-G", "DEB", "-B", tmp, "--config", os.path.join(BUILD, "CPackConfig.cmake")])
            debs = [f for f in os.listdir(tmp) if f.endswith(".deb")]
            self.assertEqual(len(debs), 1, debs)
            deb = os.path.join(tmp, debs[0])
            self.assertRegex(debs[0], r"^lumenbox_\d+\.\d+\.\d+\.\d+_[a-z0-9]+\.deb$")
            listing = run(["dpkg-deb", "-c", deb]).stdout
            files = sorted(line.split()[-1].lstrip(".") for line in listing.splitlines()
                           if not line.startswith("d"))
            prefix = os.path.join(tmp, "usr")
            run(["cmake", "--install", BUILD, "--prefix", prefix])
            self.assertEqual(files, ["/usr/" + f for f in tree(prefix)])
            depends = run(["dpkg-deb", "-f", deb, "Depends"]).stdout
            for package in ("libqt6widgets6", "libqt6network6", "libzip4", "libxslt1.1",
                            "libcurl4", "qt6-qpa-plugins"):
                self.assertIn(package, depends)
            # No maintainer scripts: the desktop, MIME and icon caches are refreshed by
            # dpkg triggers, and removing the package leaves nothing of ours behind.
            control = run(["dpkg-deb", "-I", deb]).stdout
            for script in ("preinst", "postinst", "prerm", "postrm"):
                self.assertNotIn(f" {script} ", control)
        finally:
            shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    unittest.main(verbosity=2)
