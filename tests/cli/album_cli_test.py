#!/usr/bin/env python3
"""lumenbox-cli album with hostile templates and projects and bad pictures.

Each case makes its pictures, projects and templates in a fresh folder and runs the
program there. Environment: LUMENBOX_CLI (the program), LUMENBOX_HOME (the build's
program folder holding data/templates).
"""
import http.server
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "fixtures", "images"))
from pictures import pattern, png_bytes  # noqa: E402

CLI = os.environ.get("LUMENBOX_CLI", "")
LUMENBOX_HOME = os.environ.get("LUMENBOX_HOME", "")
PHOTO = os.path.join(HERE, "..", "fixtures", "images", "photo.jpg")

PAGE = """<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="text" encoding="UTF-8"/>
<xsl:template match="album"><xsl:for-each select="images/image">
<xsl:value-of select="image"/>|<xsl:value-of select="thumb"/><xsl:text>&#10;</xsl:text>
</xsl:for-each></xsl:template></xsl:stylesheet>"""


class CountingServer:
    """Answers every request with 404 and counts them."""

    def __init__(self):
        self.requests = []
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                outer.requests.append(self.path)
                self.send_error(404)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.base = f"http://127.0.0.1:{self.httpd.server_address[1]}"
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class AlbumCliTest(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        if not CLI or not LUMENBOX_HOME:
            raise RuntimeError("LUMENBOX_CLI and LUMENBOX_HOME must be set (ctest sets them)")
        self.tmp = tempfile.mkdtemp(prefix="lumenbox-album-cli-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.env = dict(os.environ, LUMENBOX_HOME=LUMENBOX_HOME, QT_QPA_PLATFORM="offscreen",
                        HOME=self.tmp, XDG_CONFIG_HOME=os.path.join(self.tmp, "config"))

    # -- helpers --

    def path(self, *parts):
        return os.path.join(self.tmp, *parts)

    def write(self, relative, data):
        path = self.path(relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb" if isinstance(data, bytes) else "w") as f:
            f.write(data)
        return path

    def read(self, path):
        with open(path, "rb") as f:
            return f.read()

    def picture(self, name, seed=1, size=(40, 30)):
        return self.write(name, png_bytes(pattern(size[0], size[1], seed)))

    def template(self, name="tmpl", page=PAGE, files="<files><f>index.html</f></files>"):
        folder = self.path(name)
        self.write(f"{name}/template.xml",
                   f"<template><name>T {name}</name>{files}</template>")
        self.write(f"{name}/index.html", page)
        return folder

    def project(self, images, album=None, name="p.lbp"):
        root = ET.Element("Lumenbox_Project")
        if album is not None:
            root.append(album)
        node = ET.SubElement(root, "Images")
        for order, fields in enumerate(images, 1):
            image = ET.SubElement(node, "Image")
            for key, value in dict(fields, Order=str(order)).items():
                ET.SubElement(image, key).text = value
        path = self.path(name)
        ET.ElementTree(root).write(path, encoding="UTF-8", xml_declaration=True)
        return path

    def cli(self, *args, timeout=60):
        return subprocess.run([CLI, "album", *args], env=self.env, capture_output=True,
                              text=True, timeout=timeout)

    # -- cases --

    def test_bad_sizes_and_formats_are_usage_errors_before_any_work(self):
        png = self.picture("a.png")
        out = self.path("out")
        for args in (["--thumb", "90X90"], ["--thumb", "big"], ["--thumb", "x90"],
                     ["--format", "TIFF"], ["--resize", "12"], ["--images-folder", "/"]):
            with self.subTest(args=args):
                run = self.cli(png, "--template", self.template(), "--out", out, *args)
                self.assertEqual(run.returncode, 2, run.stderr)
                self.assertFalse(os.path.exists(out))

    def test_unreadable_pictures_are_left_out_and_the_rest_make_the_album(self):
        good = self.picture("good.png")
        damaged = self.write("damaged.jpg", self.read(PHOTO)[:40] + b"\x55" * 4000)
        fifo = self.path("fifo.jpg")
        os.mkfifo(fifo)
        good2 = self.picture("good2.png", seed=2)
        project = self.project([{"Path": p} for p in (good, damaged, fifo, good2)])
        out = self.path("out")
        run = self.cli("--project", project, "--template", self.template(), "--out", out)
        self.assertEqual(run.returncode, 0, run.stderr)
        for left_out in (damaged, fifo):
            self.assertIn(f"{left_out}: left out, not a readable picture", run.stderr)
        self.assertEqual(run.stdout.strip(), os.path.join(out, "index.html"))
        page = self.read(os.path.join(out, "index.html")).decode()
        self.assertEqual(page.split(), ["images/im_0.png|images/th_0.png",
                                        "images/im_3.png|images/th_3.png"])
        self.assertEqual(sorted(os.listdir(os.path.join(out, "images"))),
                         ["im_0.png", "im_3.png", "th_0.png", "th_3.png"])

    def test_stored_album_settings_are_used_without_template(self):
        png = self.picture("a.png", size=(400, 300))
        album = ET.fromstring(
            "<Album><name>Classic captioned page</name><version>1.0</version>"
            "<output>/somewhere/else/</output><output-images> pics </output-images>"
            "<images><resize>Don't resize my photoes</resize><thumbnail>60x60</thumbnail>"
            "<format>PNG</format></images>"
            "<params><param name=\"layout\">two</param><param name=\"numbering\">no</param>"
            "</params></Album>")
        project = self.project([{"Path": png, "Title": "A"}], album)
        out = self.path("out")
        run = self.cli("--project", project, "--out", out)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(sorted(os.listdir(os.path.join(out, "pics"))), ["im_0.png", "th_0.png"])
        self.assertFalse(os.path.exists(self.path("somewhere")))
        page = self.read(os.path.join(out, "index.html")).decode()
        self.assertIn('href="pics/im_0.png"', page)
        self.assertIn("layout-two", page)
        self.assertNotIn("No. 1", page)
        with open(os.path.join(out, "pics", "th_0.png"), "rb") as f:
            header = f.read(24)
        self.assertEqual(int.from_bytes(header[16:20], "big"), 60)  # width of the thumbnail
        # The command line still wins.
        run = self.cli("--project", project, "--out", out, "--images-folder", "other",
                       "--template", self.template())
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(self.read(os.path.join(out, "index.html")).decode().split(),
                         ["other/im_0.png|other/th_0.png"])

    def test_project_without_stored_template_needs_one(self):
        project = self.project([{"Path": self.picture("a.png")}])
        run = self.cli("--project", project, "--out", self.path("out"))
        self.assertEqual(run.returncode, 2, run.stderr)
        self.assertFalse(os.path.exists(self.path("out")))

    def test_album_folder_in_the_template_is_refused(self):
        png = self.picture("a.png")
        folder = self.template()
        before = {f: self.read(os.path.join(folder, f)) for f in os.listdir(folder)}
        for out in (folder, os.path.join(folder, "album")):
            with self.subTest(out=out):
                run = self.cli(png, "--template", folder, "--out", out)
                self.assertEqual(run.returncode, 1, run.stderr)
                self.assertIn("template's folder", run.stderr)
                self.assertEqual({f: self.read(os.path.join(folder, f))
                                  for f in os.listdir(folder)}, before)

    def test_hostile_template_is_refused_naming_what_it_asked_for(self):
        server = CountingServer()
        self.addCleanup(server.stop)
        self.write("secret.xml", "<s>TOPSECRET</s>")
        dtd = f"{server.base}/evil.dtd"
        cases = {
            "dtd": (f'<!DOCTYPE xsl:stylesheet SYSTEM "{dtd}">\n' + PAGE, dtd),
            "document": (PAGE.replace('select="image"/>|',
                                      "select=\"document('../secret.xml')\"/>|"),
                         "secret.xml"),
        }
        png = self.picture("a.png")
        for name, (page, named) in cases.items():
            with self.subTest(name):
                out = self.path("out-" + name)
                run = self.cli(png, "--template", self.template(name, page), "--out", out)
                self.assertEqual(run.returncode, 1, run.stderr)
                self.assertIn(named, run.stderr)
                self.assertFalse(os.path.exists(os.path.join(out, "index.html")))
        self.assertEqual(server.requests, [])

    def test_pages_that_leave_the_album_are_named(self):
        png = self.picture("a.png")
        folder = self.template(files="<files><f>../escape.html</f><f>index.html</f></files>")
        run = self.cli(png, "--template", folder, "--out", self.path("out"))
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn("../escape.html: page left out", run.stderr)
        self.assertFalse(os.path.exists(self.path("escape.html")))

    def test_template_without_pages_fails_before_work(self):
        png = self.picture("a.png")
        for files in ("", "<files/>", "<files><f><x/></f></files>", "<files><f>none.xsl</f></files>"):
            with self.subTest(files=files):
                out = self.path("out")
                run = self.cli(png, "--template", self.template("t", files=files), "--out", out)
                self.assertEqual(run.returncode, 1, run.stderr)
                self.assertIn("lists no page", run.stderr)
                self.assertFalse(os.path.exists(out))
                self.assertNotIn("index.html", run.stdout)

    def test_script_addresses_from_a_project_never_reach_the_album(self):
        png = self.picture("a.png")
        project = self.project([
            {"Path": png, "ImageUrl": " JaVaScRiPt:alert(1)", "ThumbUrl": "https://h/t.png"},
            {"Path": self.path("gone.png"), "ImageUrl": "https://h/b.png",
             "ThumbUrl": "data:text/html,<script>alert(1)</script>"},
        ])
        out = self.path("out")
        run = self.cli("--project", project, "--template", self.template(), "--out", out)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(self.read(os.path.join(out, "index.html")).decode().split(),
                         ["images/im_0.png|images/th_0.png", "https://h/b.png|"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
