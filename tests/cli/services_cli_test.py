#!/usr/bin/env python3
"""lumenbox-cli services: the commands as a user runs them, and agreement with
an independent implementation of the services container."""
import os
import subprocess
import sys
import tempfile
import unittest

CLI = os.environ["LUMENBOX_CLI"]
CODEC = os.environ["LUMENBOX_CODEC"]
SHIPPED = os.environ["LUMENBOX_SERVICES_ENC"]

DOC = """<?xml version="1.0" encoding="UTF-8"?>
<Lumenbox>
  <Styles><![CDATA[body {{}}]]></Styles>
  <About><![CDATA[<p>about</p>]]></About>
  <Services>
    <!-- {pad} -->
    <service DisplayName="Café host" URL="cafe">
      <Settings><![CDATA[<input name="key">]]></Settings>
      <Uploader><Post url="http://127.0.0.1/"/></Uploader>
    </service>
    <service DisplayName="Broken" URL="broken"><Settings/></service>
    <service DisplayName="Bare" URL="bare"/>
  </Services>
</Lumenbox>
"""


def run(*args, env=None):
    return subprocess.run([CLI, *args], capture_output=True, text=True, env=env, timeout=60)


def codec(*args):
    subprocess.run([sys.executable, CODEC, *args], check=True, capture_output=True, timeout=60)


class ServicesCli(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        mode = "wb" if isinstance(data, bytes) else "w"
        with open(self.path(name), mode) as f:
            f.write(data)
        return self.path(name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def test_pack_unpack_agree_with_independent_codec(self):
        # Document lengths covering every remainder of the 8- and 16-byte blocks.
        for pad in range(0, 17):
            xml = self.write("doc.xml", DOC.format(pad="x" * pad))
            original = self.read("doc.xml")
            for method in ("0", "2", "3", "4"):
                for compress in (True, False):
                    label = f"pad {pad} method {method} compress {compress}"
                    extra = [] if compress else ["--no-compress"]
                    ours = self.path("ours.enc")
                    r = run("services", "pack", xml, "-o", ours, "--method", method, *extra)
                    self.assertEqual(r.returncode, 0, label + r.stderr)
                    codec("decode", ours, self.path("theirs.xml"))
                    self.assertEqual(self.read("theirs.xml"), original, label)

                    theirs = self.path("theirs.enc")
                    codec_args = ["encode", xml, theirs]
                    codec_args += ["--no-encrypt"] if method == "0" else ["--method", method]
                    if not compress:
                        codec_args.append("--no-compress")
                    codec(*codec_args)
                    r = run("services", "unpack", theirs, "-o", self.path("back.xml"))
                    self.assertEqual(r.returncode, 0, label + r.stderr)
                    self.assertEqual(self.read("back.xml"), original, label)

    def test_list_prints_index_identifier_and_name(self):
        xml = self.write("doc.xml", DOC.format(pad=""))
        enc = self.path("s.enc")
        self.assertEqual(run("services", "pack", xml, "-o", enc).returncode, 0)
        r = run("services", "list", enc)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, "1\tcafe\tCafé host\n2\tbroken\tBroken\n3\tbare\tBare\n")

    def test_check_reports_each_missing_part(self):
        xml = self.write("doc.xml", DOC.format(pad=""))
        enc = self.path("s.enc")
        run("services", "pack", xml, "-o", enc)
        r = run("services", "check", enc)
        self.assertEqual(r.returncode, 1)
        self.assertIn("1\tcafe\tCafé host", r.stdout)
        self.assertEqual(r.stderr.splitlines(), [
            f'{enc}: service 2 "broken" has no Uploader element',
            f'{enc}: service 3 "bare" has no Settings element',
            f'{enc}: service 3 "bare" has no Uploader element',
        ])

    def test_errors_are_one_line_naming_the_file(self):
        bad_flags = self.write("flags.enc", b"BINARYSTREAM\x04\x00\x00\x00data")
        cases = [
            (["services", "list", bad_flags],
             f"{bad_flags}: Invalid response type: Newer Brazil DataSnap Server?"),
            (["services", "unpack", bad_flags, "-o", self.path("x")],
             f"{bad_flags}: Invalid response type: Newer Brazil DataSnap Server?"),
            (["services", "check", self.path("missing.enc")],
             f"Cannot open file {self.path('missing.enc')}: No such file or directory"),
        ]
        for args, message in cases:
            r = run(*args)
            self.assertEqual(r.returncode, 1, args)
            self.assertEqual(r.stderr, message + "\n", args)
        self.assertFalse(os.path.exists(self.path("x")))

        broken = self.write("broken.xml", "<Lumenbox><Services>")
        r = run("services", "pack", broken, "-o", self.path("out.enc"))
        self.assertEqual(r.returncode, 1)
        self.assertTrue(r.stderr.startswith(f"{broken}: line "), r.stderr)
        self.assertEqual(len(r.stderr.splitlines()), 1)
        self.assertFalse(os.path.exists(self.path("out.enc")))

    def test_usage_errors_exit_2(self):
        xml = self.write("doc.xml", DOC.format(pad=""))
        for args in ([], ["services"], ["services", "bogus"], ["nothing"],
                     ["services", "unpack", xml], ["services", "pack", xml],
                     ["services", "pack", xml, "-o", self.path("o"), "--method", "1"],
                     ["services", "pack", xml, "-o", self.path("o"), "--method", "x"],
                     ["services", "list", "a", "b"], ["services", "check"],
                     ["services", "unpack", xml, "-o"]):
            r = run(*args)
            self.assertEqual(r.returncode, 2, args)
            self.assertIn("Usage:", r.stderr, args)

    def test_shipped_services_file_is_complete(self):
        r = run("services", "check", SHIPPED)
        self.assertEqual(r.returncode, 0, r.stderr)
        ids = [line.split("\t")[1] for line in r.stdout.splitlines()]
        for host in ("catbox", "litterbox", "0x0", "imgbb", "freeimage"):
            self.assertIn(host, ids)
        with open(SHIPPED, "rb") as f:
            head = f.read(20)
        self.assertEqual(head[:12], b"BINARYSTREAM")
        self.assertEqual(head[12:20], b"\x03\x00\x00\x00\x03\x00\x00\x00")

    def test_list_defaults_to_the_program_folder(self):
        xml = self.write("doc.xml", DOC.format(pad=""))
        home = self.path("home")
        os.makedirs(home)
        run("services", "pack", xml, "-o", os.path.join(home, "services.enc"))
        env = dict(os.environ, LUMENBOX_HOME=home, XDG_CONFIG_HOME=self.path("cfg"))
        r = run("services", "list", env=env)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(r.stdout.startswith("1\tcafe\t"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
