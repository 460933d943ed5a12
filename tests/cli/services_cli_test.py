#!/usr/bin/env python3
"""lumenbox-cli services: the commands as a user runs them, and agreement with
an independent implementation of the services container."""
import io
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile
import zlib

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


# A document that check accepts: every service has its page and its script.
GOOD = """<?xml version="1.0" encoding="UTF-8"?>
<Lumenbox>
  <Styles><![CDATA[body {{}}]]></Styles>
  <About><![CDATA[<p>about</p>]]></About>
  <Services>
    <!-- {pad} -->
    <service DisplayName="Café host" URL="cafe">
      <Settings><![CDATA[<input name="key">]]></Settings>
      <Uploader><Post url="http://127.0.0.1/"/></Uploader>
    </service>
    <service DisplayName="Second" URL="second">
      <Settings/><Uploader><SetStatus Status="x"/></Uploader>
    </service>
  </Services>
</Lumenbox>
"""

MIB = 1 << 20
DOCUMENT_BOUND = 8 * MIB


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
            xml = self.write("doc.xml", GOOD.format(pad="x" * pad))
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
        codec("encode", xml, enc)
        r = run("services", "list", enc)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, "1\tcafe\tCafé host\n2\tbroken\tBroken\n3\tbare\tBare\n")

    def test_check_reports_each_missing_part(self):
        xml = self.write("doc.xml", DOC.format(pad=""))
        enc = self.path("s.enc")
        codec("encode", xml, enc)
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
        xml = self.write("doc.xml", GOOD.format(pad=""))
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
        xml = self.write("doc.xml", GOOD.format(pad=""))
        home = self.path("home")
        os.makedirs(home)
        run("services", "pack", xml, "-o", os.path.join(home, "services.enc"))
        env = dict(os.environ, LUMENBOX_HOME=home, XDG_CONFIG_HOME=self.path("cfg"))
        r = run("services", "list", env=env)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(r.stdout.startswith("1\tcafe\t"))

    def test_pack_refuses_what_check_refuses(self):
        services = ('<service URL="a"><Settings/><Uploader/></service>')
        def doc(inside, head="", root_extra="<Styles/><About/>"):
            return f'{head}<Lumenbox>{root_extra}<Services>{inside}</Services></Lumenbox>'
        cases = [
            ("service without a script",
             doc('<service URL="a"><Settings/></service><service URL="b"/>')),
            ("no Services element", "<Lumenbox><Styles/><About/><services/></Lumenbox>"),
            ("no Styles element", doc(services, root_extra="<About/>")),
            ("no About element", doc(services, root_extra="<Styles/>")),
            ("not well-formed", doc(services)[:-3]),
            ("entity declaration",
             doc(services.replace('"a"', '"&e;"'), head='<!DOCTYPE Lumenbox [<!ENTITY e "a">]>')),
            ("too many nodes", doc(services + "<x/>" * 200000)),
            ("too large", doc(services) + "<!--" + "x" * DOCUMENT_BOUND + "-->"),
        ]
        for label, text in cases:
            with self.subTest(label):
                xml = self.write("bad.xml", text)
                enc = self.path("bad.enc")
                out = self.path("out.enc")
                if os.path.exists(out):
                    os.remove(out)
                codec("encode", xml, enc, "--no-encrypt")
                checked = run("services", "check", enc)
                packed = run("services", "pack", xml, "-o", out)
                self.assertEqual(checked.returncode, 1, checked.stderr)
                self.assertEqual(packed.returncode, 1, packed.stderr)
                self.assertFalse(os.path.exists(out))
                self.assertNotEqual(checked.stderr, "")
                self.assertEqual(packed.stderr.replace(xml, enc), checked.stderr)

    def check_with_peak(self, enc):
        """Runs services check on `enc`; returns the exit code, stderr and the
        process's peak resident memory in KiB."""
        with open(self.path("err"), "w") as err:
            child = subprocess.Popen([CLI, "services", "check", enc],
                                     stdout=subprocess.DEVNULL, stderr=err)
            _, status, usage = os.wait4(child.pid, 0)
        with open(self.path("err")) as err:
            return os.waitstatus_to_exitcode(status), err.read(), usage.ru_maxrss

    def test_hostile_files_are_refused_within_bounds(self):
        # Peak memory of a refusal beyond that of checking a good file, measured on
        # the process alone. A refusal that read past the bounds took 200 MB to
        # gigabytes more; the margin leaves room for a sanitizer build's shadow memory.
        good = self.write("good.xml", GOOD.format(pad=""))
        run("services", "pack", good, "-o", self.path("good.enc"))
        code, _, baseline_kib = self.check_with_peak(self.path("good.enc"))
        self.assertEqual(code, 0)
        margin_kib = 96 * 1024
        cases = [
            ("zlib bomb", zlib_bomb(200 * MIB),
             "the compressed data claims 209715200 bytes, more than a services file can hold"),
            ("zip bomb inside a small container", compressed(zip_of_zeros(200 * MIB)),
             "the services document is larger than 8388608 bytes"),
            ("entry that lies about its size", compressed(zip_of_zeros(200 * MIB, declare=100)),
             "the first archive entry holds more than the 100 bytes it declares"),
            ("two million nodes",
             compressed(zip_of(b"<r><Services>" + b"<a/>" * 2000000 + b"</Services></r>")),
             "the document has more than 200000 nodes"),
        ]
        for label, data, message in cases:
            with self.subTest(label):
                enc = self.write("hostile.enc", data)
                code, err, peak_kib = self.check_with_peak(enc)
                self.assertEqual(err, f"{enc}: {message}\n")
                self.assertEqual(code, 1)
                self.assertLess(peak_kib - baseline_kib, margin_kib)


def compressed(archive):
    """An unencrypted services container holding `archive` deflated."""
    return b"BINARYSTREAM" + struct.pack("<II", 1, len(archive)) + zlib.compress(archive, 9)


def zlib_bomb(size):
    """A container claiming `size` bytes over a stream of that many zero bytes."""
    z = zlib.compressobj(9)
    zeros = bytes(MIB)
    stream = b"".join(z.compress(zeros) for _ in range(size // MIB)) + z.flush()
    return b"BINARYSTREAM" + struct.pack("<II", 1, size) + stream


def zip_of(document):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("services.xml", document)
    return buffer.getvalue()


def zip_of_zeros(size, declare=None):
    """A ZIP archive whose one entry is `size` zero bytes, written in pieces; with
    `declare` its headers claim that size instead."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as z:
        with z.open("services.xml", "w") as entry:
            zeros = bytes(MIB)
            for _ in range(size // MIB):
                entry.write(zeros)
    data = bytearray(buffer.getvalue())
    if declare is not None:
        local = data.find(b"PK\x03\x04")
        central = data.find(b"PK\x01\x02")
        flags = struct.unpack_from("<H", data, local + 6)[0]
        assert not flags & 8, "sizes in a data descriptor"
        struct.pack_into("<I", data, local + 22, declare)
        struct.pack_into("<I", data, central + 24, declare)
    return bytes(data)


if __name__ == "__main__":
    unittest.main(verbosity=2)
