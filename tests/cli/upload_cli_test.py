#!/usr/bin/env python3
"""lumenbox-cli upload end to end: the shipped upload scripts run against the local
image host (tests/fixtures/imagehost), the settings that reach each request, the
pictures the host ends up serving, and how failures and usage mistakes are reported."""
import hashlib
import json
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "images"))
from pictures import bmp_bytes, pattern, png_bytes  # noqa: E402

CLI = os.environ["LUMENBOX_CLI"]
IMAGEHOST = os.environ["LUMENBOX_IMAGEHOST"]
SERVICES_XML = os.environ["LUMENBOX_SERVICES_XML"]
PHOTO = os.environ["LUMENBOX_PHOTO"]  # a 64x48 baseline JPEG

PUBLIC_FREEIMAGE_KEY = "6d207e02198a847aa98d0a2a901485a5"
HOST_PREFIXES = [  # the litterbox address contains catbox's: replace it first
    ("https://litterbox.catbox.moe", "/litterbox"),
    ("https://catbox.moe", "/catbox"),
    ("https://0x0.st", "/0x0"),
    ("https://api.imgbb.com", "/imgbb"),
    ("https://freeimage.host", "/freeimage"),
]

# How each shipped service is driven with nothing saved and what its request must
# carry: the settings given with --set, the path it posts to, the name of its file
# field, the exact form fields besides the file (optional ones left empty are not
# sent; the settings pages supply the defaults), the query, and whether the host
# answers a thumbnail and a deletion address.
SERVICES = {
    "catbox": dict(settings=[], path="/catbox/user/api.php", file_field="fileToUpload",
                   fields={"reqtype": "fileupload"}, query={}, thumb=False, delete=False),
    "litterbox": dict(settings=[], path="/litterbox/resources/internals/api.php",
                      file_field="fileToUpload", fields={"reqtype": "fileupload", "time": "1h"},
                      query={}, thumb=False, delete=False),
    "0x0": dict(settings=[], path="/0x0/", file_field="file", fields={}, query={},
                thumb=False, delete=False),
    "imgbb": dict(settings=["key=imgbb-key-1"], path="/imgbb/1/upload", file_field="image",
                  fields={"key": "imgbb-key-1", "name": None}, query={}, thumb=True,
                  delete=True),
    "freeimage": dict(settings=[], path="/freeimage/api/1/upload", file_field="source",
                      fields={"key": PUBLIC_FREEIMAGE_KEY, "action": "upload", "format": "json"},
                      query={}, thumb=True, delete=False),
}


def cli_field(text):
    """A field of an output line as it was before the program escaped it."""
    return re.sub(r"\\(.)", lambda m: {"t": "\t", "n": "\n", "r": "\r"}.get(m.group(1), m.group(1)),
                  text)


# ---- pictures --------------------------------------------------------------

def png_pixels(data):
    """(width, height, rows of (r, g, b)) of an 8-bit, non-interlaced PNG."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, palette = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            w, h, depth, color, _, _, interlace = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == b"IDAT":
            idat += body
    assert depth == 8 and interlace == 0, (depth, interlace)
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[color]
    raw, stride = zlib.decompress(idat), w * channels
    prev, rows = bytearray(stride), []
    for y in range(h):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = prev[i]
            c = prev[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        prev = line
        px = [tuple(line[i:i + channels]) for i in range(0, stride, channels)]
        if color == 3:
            px = [palette[p[0]] for p in px]
        elif color in (0, 4):
            px = [(p[0], p[0], p[0]) for p in px]
        else:
            assert color == 2 or all(p[3] == 255 for p in px), "transparent pixels"
            px = [p[:3] for p in px]
        rows.append(px)
    return w, h, rows


def jpeg_size(data):
    assert data[:2] == b"\xff\xd8", "not a JPEG"
    i = 2
    while i + 9 <= len(data):
        assert data[i] == 0xFF, "broken JPEG marker chain"
        marker = data[i + 1]
        if marker in (0xC0, 0xC1, 0xC2, 0xC3, 0xC5, 0xC6, 0xC7, 0xC9, 0xCA, 0xCB, 0xCD, 0xCE,
                      0xCF):
            h, w = struct.unpack(">HH", data[i + 5:i + 9])
            return w, h
        i += 2 + struct.unpack(">H", data[i + 2:i + 4])[0]
    raise AssertionError("JPEG without a frame header")


def picture_kind(data):
    if data[:2] == b"\xff\xd8":
        return ("JPEG",) + jpeg_size(data)
    if data[:8] == b"\x89PNG\r\n\x1a\n":
        return ("PNG",) + struct.unpack(">II", data[16:24])
    if data[:6] in (b"GIF87a", b"GIF89a"):
        return ("GIF",) + struct.unpack("<HH", data[6:10])
    return ("unknown", 0, 0)


# ---- the image host ----------------------------------------------------------

class ImageHost:
    def __init__(self, log):
        self.proc = subprocess.Popen([sys.executable, IMAGEHOST, "--port", "0", "--log", log],
                                     stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        if not line.startswith("READY "):
            self.proc.kill()
            raise RuntimeError("image host did not start: %r" % line)
        self.base = line.split()[1]
        self.opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=30)
        self.proc.stdout.close()

    def fetch(self, url, data=None):
        """(status, body) of a GET, or of a POST when data is given."""
        if not url.startswith("http"):
            url = self.base + url
        try:
            with self.opener.open(urllib.request.Request(url, data=data), timeout=30) as r:
                return r.status, r.read()
        except urllib.error.HTTPError as e:
            return e.code, e.read()

    def requests(self):
        return json.loads(self.fetch("/_requests?body=0")[1])

    def reset(self):
        self.fetch("/_reset", b"")

    def errors_as(self, status):
        self.fetch("/_config?host_error_status=%s" % status, b"")


def form_fields(record):
    return {p["name"]: p["value"] for p in record["form"]["parts"] if p["filename"] is None}


def query_fields(record):
    return dict(urllib.parse.parse_qsl(record["query"], keep_blank_values=True))


HOST = None
WORK = None
SHIPPED_COPY = None


def setUpModule():
    global HOST, WORK, SHIPPED_COPY
    WORK = tempfile.mkdtemp(prefix="lumenbox-upload-test-")
    HOST = ImageHost(os.path.join(WORK, "imagehost.log"))
    with open(SERVICES_XML, encoding="utf-8") as f:
        doc = f.read()
    for real, prefix in HOST_PREFIXES:
        if real not in doc:
            raise RuntimeError("%s no longer in %s" % (real, SERVICES_XML))
        doc = doc.replace(real, HOST.base + prefix)
    SHIPPED_COPY = os.path.join(WORK, "services.xml")
    with open(SHIPPED_COPY, "w", encoding="utf-8") as f:
        f.write(doc)


def tearDownModule():
    HOST.stop()
    shutil.rmtree(WORK, ignore_errors=True)


# A services document of our own, for what no shipped script shows.
PROBE_DOC = """<?xml version="1.0" encoding="UTF-8"?>
<Lumenbox><Services>
  <service DisplayName="Fields" URL="fields"><Settings/><Uploader>
    <Post>
      <URL>{base}/echo</URL>
      <PropFile Name="file"/>
      <Prop Name="title" value="IMAGE_NAME"/>
      <Prop Name="tags" value="IMAGE_TAGS"/>
      <Prop Name="comments" value="IMAGE_COMMENTS"/>
    </Post>
    <ParseKeyword param="IMAGE_URL" type="RegExpr"><![CDATA[^(method) POST]]></ParseKeyword>
  </Uploader></service>
  <service DisplayName="Silent" URL="silent"><Settings/><Uploader>
    <Post><URL>{base}/echo</URL><PropFile Name="file"/></Post>
    <ParseKeyword param="IMAGE_URL" type="RegExpr" error=""><![CDATA[^(never)]]></ParseKeyword>
  </Uploader></service>
  <service DisplayName="Silent pattern" URL="silent-pattern"><Settings/><Uploader>
    <ErrorParse><![CDATA[method (x*)]]></ErrorParse>
    <Post><URL>{base}/echo</URL><PropFile Name="file"/></Post>
    <ParseKeyword type="RegExpr"><![CDATA[^(never)]]></ParseKeyword>
  </Uploader></service>
  <service DisplayName="Odd values" URL="odd"><Settings/><Uploader>
    <Post><URL>{base}/page?body=one%%09two%%0Athree</URL><PropFile Name="file"/></Post>
    <ParseKeyword param="IMAGE_URL" type="RegExpr"><![CDATA[^(.*)$]]></ParseKeyword>
  </Uploader></service>
  <service DisplayName="Slow for some" URL="slow"><Settings/><Uploader>
    <Post><URL>{base}/slow?seconds=%IMAGE_NAME%</URL><PropFile Name="file"/></Post>
    <ParseKeyword param="IMAGE_URL" type="RegExpr"><![CDATA[^(slow) ok]]></ParseKeyword>
  </Uploader></service>
  <service DisplayName="Leaky" URL="leaky"><Settings/><Uploader>
    <ErrorParse><![CDATA[(query [^\\n]*)]]></ErrorParse>
    <Post><URL>{base}/echo?key=%key%</URL><PropFile Name="file"/></Post>
    <ParseKeyword param="IMAGE_URL" type="RegExpr" error="no address"
      ><![CDATA[^(never)]]></ParseKeyword>
  </Uploader></service>
</Services></Lumenbox>
"""


def isolate(test):
    """Gives a test its own folder (test.tmp, test.dir) and an environment (test.env)
    whose home, configuration, data and program folders are fresh ones inside it."""
    test.tmp = tempfile.TemporaryDirectory()
    test.dir = test.tmp.name
    test.env = dict(os.environ, no_proxy="127.0.0.1,localhost", NO_PROXY="127.0.0.1,localhost")
    for var, sub in (("HOME", "home"), ("XDG_CONFIG_HOME", "config"),
                     ("XDG_DATA_HOME", "data"), ("LUMENBOX_HOME", "program")):
        test.env[var] = os.path.join(test.dir, sub)
        os.mkdir(test.env[var])


class UploadCli(unittest.TestCase):
    def setUp(self):
        isolate(self)
        self.sources = {"pic.bmp": pattern(40, 30, 1), "pic.png": pattern(40, 30, 2)}
        self.write("pic.bmp", bmp_bytes(self.sources["pic.bmp"]))
        self.write("pic.png", png_bytes(self.sources["pic.png"]))
        shutil.copy(PHOTO, self.path("photo.jpg"))
        HOST.reset()

    def tearDown(self):
        HOST.reset()
        self.tmp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        mode = "wb" if isinstance(data, bytes) else "w"
        with open(self.path(name), mode) as f:
            f.write(data)
        return self.path(name)

    def run_all(self, calls):
        """Runs lumenbox-cli once per argument list, all at once, in the test's folder
        (or the folder given as the second item); returns the finished processes."""
        procs = []
        for call in calls:
            args, cwd = call if isinstance(call, tuple) else (call, self.dir)
            procs.append(subprocess.Popen([CLI, *args], cwd=cwd, env=self.env, text=True,
                                          stdout=subprocess.PIPE, stderr=subprocess.PIPE))
        results = []
        for p in procs:
            out, err = p.communicate(timeout=120)
            results.append(subprocess.CompletedProcess(p.args, p.returncode, out, err))
        return results

    def run_cli(self, *args):
        return self.run_all([list(args)])[0]

    def upload(self, service, *extra, settings=(), services=None):
        sets = [a for kv in settings for a in ("--set", kv)]
        return ["upload", "--service", service, "--services", services or SHIPPED_COPY,
                *sets, *extra]

    def lines(self, result):
        """FILE -> (IMAGE_URL, THUMB_URL) of the stdout lines; each file once."""
        out = {}
        self.deletes = {}
        for line in result.stdout.splitlines():
            fields = [cli_field(f) for f in line.split("\t")]
            self.assertEqual(len(fields), 4, line)
            self.assertNotIn(fields[0], out, "file reported twice")
            out[fields[0]] = (fields[1], fields[2])
            self.deletes[fields[0]] = fields[3]
        return out

    def check_served(self, url, part, label):
        """The host serves the exact bytes that went out in the file part; returns them."""
        self.assertRegex(url, r"^http://127\.0\.0\.1:\d+/files/[^/\s]+$", label)
        status, body = HOST.fetch(url)
        self.assertEqual(status, 200, label)
        self.assertEqual(hashlib.sha256(body).hexdigest(), part["sha256"], label)
        return body

    def test_each_shipped_service_uploads_jpeg_bmp_and_png(self):
        # name given, name and kind sent (BMP goes out as JPEG under --format JPG),
        # picture size, extension of the address
        files = [("photo.jpg", "photo.jpg", "JPEG", (64, 48), "jpg"),
                 ("pic.bmp", "pic.JPG", "JPEG", (40, 30), "jpg"),
                 ("pic.png", "pic.png", "PNG", (40, 30), "png")]
        names = [f[0] for f in files]
        results = self.run_all([self.upload(s, "--format", "JPG", "--threads", "3", *names,
                                            settings=c["settings"])
                                for s, c in SERVICES.items()])
        records = HOST.requests()
        for (service, c), r in zip(SERVICES.items(), results):
            with self.subTest(service=service):
                self.assertEqual((r.returncode, r.stderr), (0, ""))
                lines = self.lines(r)
                self.assertEqual(sorted(lines), sorted(names))
                mine = [rec for rec in records if rec["path"] == c["path"]]
                self.assertEqual(len(mine), len(files), "one request per file")
                sent = {}
                for rec in mine:
                    self.assertEqual((rec["method"], rec["status"]), ("POST", 200))
                    parts = rec["form"]["parts"]
                    self.assertEqual(parts[0]["name"], c["file_field"], "file part first")
                    self.assertEqual([p["filename"] for p in parts[1:]], [None] * (len(parts) - 1))
                    fields = form_fields(rec)
                    query = query_fields(rec)
                    # the name imgbb gets is the image's title, from its file name
                    expected = {k: v if v is not None else parts[0]["filename"].rsplit(".", 1)[0]
                                for k, v in c["fields"].items()}
                    self.assertEqual(fields, expected)
                    self.assertEqual(query, c["query"])
                    sent[parts[0]["filename"]] = parts[0]
                self.assertEqual(sorted(sent), sorted(f[1] for f in files))
                for given, sent_name, kind, size, ext in files:
                    part = sent[sent_name]
                    self.assertEqual(part["content_type"],
                                     "image/jpeg" if kind == "JPEG" else "image/png", given)
                    image, thumb = lines[given]
                    self.assertTrue(image.endswith("." + ext), image)
                    body = self.check_served(image, part, given)
                    self.assertEqual(picture_kind(body), (kind,) + size, given)
                    if kind == "PNG":
                        self.assertEqual(png_pixels(body)[2], self.sources[given], given)
                    if c["thumb"]:
                        self.check_served(thumb, part, given + " thumbnail")
                    else:
                        self.assertEqual(thumb, "", given)
                    if c["delete"]:
                        self.assertRegex(self.deletes[given],
                                         r"^http://127\.0\.0\.1:\d+/imgbb/delete/\w+/[0-9a-f]+$")
                    else:
                        self.assertEqual(self.deletes[given], "", given)

    def test_json_hosts_give_plain_addresses(self):
        # The JSON answers write "/" as "\/": the addresses come out decoded.
        results = self.run_all([self.upload("imgbb", "pic.png", settings=["key=k-1234"]),
                                self.upload("freeimage", "pic.png")])
        for r in results:
            self.assertEqual(r.returncode, 0, r.stderr)
            image, thumb = self.lines(r)["pic.png"]
            self.assertRegex(image, r"^http://127\.0\.0\.1:\d+/files/\w+\.png$")
            self.assertRegex(thumb, r"^http://127\.0\.0\.1:\d+/files/\w+\.th\.png$")

    def test_settings_reach_the_request(self):
        # service, --set values, form fields and query fields the host must read
        # plain values for every optional field, as the settings pages store them
        cases = [
            ("catbox", ["userhash=u5er-hash"], {"reqtype": "fileupload", "userhash": "u5er-hash"},
             {}),
            ("litterbox", ["time=72h"], {"reqtype": "fileupload", "time": "72h"}, {}),
            ("litterbox", ["time=24h"], {"reqtype": "fileupload", "time": "24h"}, {}),
            ("0x0", ["expires=24"], {"expires": "24"}, {}),
            ("0x0", ["expires=168", "secret=1"], {"expires": "168", "secret": "1"}, {}),
            ("imgbb", ["key=imgbb-key-2", "expiration=3600"],
             {"key": "imgbb-key-2", "name": "pic", "expiration": "3600"}, {}),
            ("freeimage", ["key=own-freeimage-key"],
             {"key": "own-freeimage-key", "action": "upload", "format": "json"}, {}),
        ]
        for service, sets, fields, query in cases:
            with self.subTest(service=service, settings=sets):
                HOST.reset()
                r = self.run_cli(*self.upload(service, "pic.png", settings=sets))
                self.assertEqual((r.returncode, r.stderr), (0, ""))
                lines = self.lines(r)
                self.assertEqual(list(lines), ["pic.png"])
                mine = [rec for rec in HOST.requests()
                        if rec["path"] == SERVICES[service]["path"]]
                self.assertEqual(len(mine), 1)
                self.assertEqual((form_fields(mine[0]), query_fields(mine[0])), (fields, query))
                if "secret=1" in sets:  # a long, hard-to-guess address
                    self.assertRegex(lines["pic.png"][0], r"/files/\w{24}\.png$")

    def test_format_and_size_options_shape_the_picture_sent(self):
        self.sources["big.png"] = pattern(200, 150, 3)
        self.write("big.png", png_bytes(self.sources["big.png"]))
        # options, file, name sent, kind and size of the data, pixels kept exactly
        cases = [
            ([], "pic.bmp", "pic", ("JPEG", 40, 30), False),  # no default format: no extension
            (["--format", "PNG"], "pic.bmp", "pic.PNG", ("PNG", 40, 30), True),
            (["--format", "gif"], "pic.bmp", "pic.GIF", ("GIF", 40, 30), False),
            (["--format", "GIF"], "photo.jpg", "photo.jpg", ("JPEG", 64, 48), False),
            (["--size", "100x75"], "big.png", "big.png", ("PNG", 100, 75), False),
            (["--size", "400x300"], "big.png", "big.png", ("PNG", 200, 150), True),
        ]
        # One service per run, so that every request can be told apart.
        services = ["catbox", "litterbox", "0x0", "catbox", "litterbox", "0x0"]
        for batch in (range(0, 3), range(3, 6)):
            HOST.reset()
            results = self.run_all([self.upload(services[i], *cases[i][0], cases[i][1])
                                    for i in batch])
            records = HOST.requests()
            for i, r in zip(batch, results):
                options, given, sent_name, kind, exact = cases[i]
                with self.subTest(options=options, file=given):
                    self.assertEqual((r.returncode, r.stderr), (0, ""))
                    mine = [rec for rec in records if rec["path"] == SERVICES[services[i]]["path"]]
                    self.assertEqual(len(mine), 1)
                    part = mine[0]["form"]["parts"][0]
                    self.assertEqual(part["filename"], sent_name)
                    image, _ = self.lines(r)[given]
                    body = self.check_served(image, part, given)
                    self.assertEqual(picture_kind(body), kind)
                    if exact:
                        self.assertEqual(png_pixels(body)[2], self.sources[given])

    def test_title_tags_and_comments_reach_the_script(self):
        probe = self.write("probe.xml", PROBE_DOC.format(base=HOST.base))
        shutil.copy(PHOTO, self.path("my_holiday.photo.jpg"))
        results = self.run_all([
            self.upload("fields", "--title", "Sunset, day 2", "--tags", "sea sky",
                        "--comments", "from the pier & back", "pic.png", services=probe),
            self.upload("fields", "my_holiday.photo.jpg", services=probe),
        ])
        records = sorted(HOST.requests(), key=lambda rec: rec["form"]["parts"][0]["filename"])
        for r in results:
            self.assertEqual((r.returncode, r.stderr), (0, ""))
        self.assertEqual([form_fields(rec) for rec in records], [
            {"title": "my holiday.photo", "tags": "", "comments": ""},
            {"title": "Sunset, day 2", "tags": "sea sky", "comments": "from the pier & back"},
        ])
        self.assertEqual(self.lines(results[0]), {"pic.png": ("method", "")})

    def test_host_errors_are_reported_per_file(self):
        # service, --set values, message with the host's own status, message when the
        # host answers its errors with 200 (the script's ErrorParse then reads them)
        cases = [
            # the host's own text follows the status of its error answers
            ("imgbb", ["key=bad"], "HTTP Error #400: Invalid API v1 key.", "Invalid API v1 key."),
            ("freeimage", ["key=bad"], "HTTP Error #400: Invalid API v1 key.",
             "Invalid API v1 key."),
            ("imgbb", ["key=k", "expiration=10"],
             "HTTP Error #400: Invalid expiration value: use 60 to 15552000 seconds.",
             "Invalid expiration value: use 60 to 15552000 seconds."),
            ("catbox", ["userhash=bad"], "Invalid userhash.", "Invalid userhash."),
            ("litterbox", ["time=2h"], "Invalid time. Use 1h, 12h, 24h or 72h.",
             "Invalid time. Use 1h, 12h, 24h or 72h."),
            ("0x0", ["expires=soon"],
             "HTTP Error #400: 400 Bad Request: expires must be a number of hours or a time "
             "in epoch milliseconds, not 'soon'.",
             "400 Bad Request: expires must be a number of hours or a time in epoch "
             "milliseconds, not 'soon'."),
        ]
        for error_status in (None, 200):
            HOST.reset()
            if error_status:
                HOST.errors_as(error_status)
            cwds = []  # each run's own folder, for the error.txt it may write
            for n in range(len(cases)):
                cwds.append(os.path.join(self.dir, "run%s-%d" % (error_status, n)))
                os.mkdir(cwds[-1])
                shutil.copy(self.path("pic.png"), cwds[-1])
            results = self.run_all([(self.upload(s, "pic.png", settings=sets), cwd)
                                    for (s, sets, _, _), cwd in zip(cases, cwds)])
            for (service, sets, native, as200), r, cwd in zip(cases, results, cwds):
                with self.subTest(service=service, error_status=error_status):
                    message = as200 if error_status else native
                    self.assertEqual((r.returncode, r.stdout, r.stderr),
                                     (1, "", "pic.png: %s\n" % message))
                    error_file = os.path.join(cwd, "error.txt")
                    if message.startswith("HTTP Error #"):
                        # the host's error page is kept for the user to read
                        with open(error_file, encoding="utf-8") as f:
                            self.assertIn(as200, f.read())
                    else:
                        self.assertFalse(os.path.exists(error_file))

    def test_secret_settings_stay_out_of_messages(self):
        probe = self.write("probe.xml", PROBE_DOC.format(base=HOST.base))
        secret = "s3cret-key-123"
        r = self.run_cli(*self.upload("leaky", "pic.png", settings=["key=" + secret],
                                      services=probe))
        self.assertEqual(r.returncode, 1)
        self.assertEqual(HOST.requests()[0]["query"], "key=" + secret, "the key was sent")
        self.assertTrue(r.stderr.startswith("pic.png: query key="), r.stderr)
        self.assertNotIn(secret, r.stderr)
        self.assertEqual(len(r.stderr.splitlines()), 1)

    def test_a_password_kept_in_the_secret_service_reaches_the_request(self):
        # A real Secret Service (GNOME Keyring) in a private D-Bus session holds the
        # password; the settings file only says that it is there.
        env = self.env
        env["XDG_RUNTIME_DIR"] = os.path.join(self.dir, "run")
        os.mkdir(env["XDG_RUNTIME_DIR"], 0o700)
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                               env=env, stdout=subprocess.PIPE, text=True)
        keyring = None
        try:
            env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
            keyring = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--unlock",
                                        "--components=secrets"], env=env,
                                       stdin=subprocess.PIPE, stderr=subprocess.DEVNULL)
            keyring.stdin.write(b"test-keyring-password")
            keyring.stdin.close()
            secret = "kept-in-the-keyring-42"
            for _ in range(100):
                stored = subprocess.run(
                    ["secret-tool", "store", "--label=Lumenbox", "user", "Services/leaky/key",
                     "server", "Lumenbox", "type", "plaintext"], input=secret, env=env, text=True,
                    capture_output=True, timeout=30)
                if stored.returncode == 0:
                    break
                time.sleep(0.2)
            self.assertEqual(stored.returncode, 0, stored.stderr)
            conf = os.path.join(env["XDG_CONFIG_HOME"], "Zentrel")
            os.makedirs(conf, exist_ok=True)
            with open(os.path.join(conf, "Lumenbox.conf"), "w") as f:
                f.write("[Secrets]\nleaky\\key=true\n")
            probe = self.write("probe.xml", PROBE_DOC.format(base=HOST.base))
            r = self.run_cli(*self.upload("leaky", "pic.png", services=probe))
            self.assertEqual(r.returncode, 1)
            self.assertEqual(HOST.requests()[0]["query"], "key=" + secret)
            self.assertNotIn(secret, r.stderr)
        finally:
            for p in (keyring, bus):
                if p:
                    p.terminate()
                    p.wait(timeout=10)

    def test_unusable_inputs_fail_alone(self):
        self.write("notes.png", "not a picture\n")
        self.write("empty.png", b"")
        r = self.run_cli(*self.upload("catbox", "--threads", "3", "missing.png", "pic.png",
                                      "notes.png", "empty.png"))
        self.assertEqual(r.returncode, 1)
        self.assertEqual(list(self.lines(r)), ["pic.png"])
        errors = dict(line.split(": ", 1) for line in r.stderr.splitlines())
        self.assertEqual(sorted(errors), ["empty.png", "missing.png", "notes.png"])
        self.assertEqual(errors["missing.png"], "Cannot open file missing.png")
        for name in ("notes.png", "empty.png"):
            # the file is named once, as given
            self.assertEqual(errors[name], "not a picture in a supported format")
        self.assertEqual(len(HOST.requests()), 1, "only the picture was sent")

    def test_a_failure_is_never_silent(self):
        # a check that fails with an empty message, or whose error pattern finds an
        # empty text, is still a failure with a message that names the command
        probe = self.write("probe.xml", PROBE_DOC.format(base=HOST.base))
        results = self.run_all([self.upload(s, "pic.png", services=probe)
                                for s in ("silent", "silent-pattern")])
        for r in results:
            self.assertEqual((r.returncode, r.stdout), (1, ""))
            self.assertRegex(r.stderr, r"^pic\.png: .*ParseKeyword.*\n$")

    def test_tabs_and_line_breaks_are_escaped(self):
        probe = self.write("probe.xml", PROBE_DOC.format(base=HOST.base))
        shutil.copy(self.path("pic.png"), self.path("a\tb\nc.png"))
        r = self.run_cli(*self.upload("odd", "a\tb\nc.png", "missing\tfile.png",
                                      services=probe))
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stdout, "a\\tb\\nc.png\tone\\ttwo\\nthree\t\t\n")
        self.assertEqual(r.stderr, "missing\\tfile.png: Cannot open file missing\\tfile.png\n")

    def test_stop_signals_keep_the_finished_addresses(self):
        # seven files, five quick and two that the host keeps waiting: once the five
        # lines are out, a signal aborts the two; stdout goes to a file, as in a script
        probe = self.write("probe.xml", PROBE_DOC.format(base=HOST.base))
        names = []
        for n in range(7):
            os.mkdir(self.path("f%d" % n))
            names.append("f%d/%s.png" % (n, "0" if n < 5 else "60"))
            shutil.copy(self.path("pic.png"), self.path(names[-1]))
        runs = []
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            out = open(self.path("out-%d.txt" % sig), "w+")
            err = open(self.path("err-%d.txt" % sig), "w+")
            proc = subprocess.Popen([CLI, *self.upload("slow", "--threads", "5", *names,
                                                       services=probe)],
                                    cwd=self.dir, env=self.env, stdout=out, stderr=err)
            runs.append((sig, proc, out, err))
        for sig, proc, out, err in runs:
            with self.subTest(signal=sig):
                deadline = time.monotonic() + 60
                while time.monotonic() < deadline:
                    with open(out.name) as f:
                        if len(f.read().splitlines()) >= 5:
                            break
                    time.sleep(0.05)
                proc.send_signal(sig)
                self.assertEqual(proc.wait(timeout=30), 128 + sig)
                out.seek(0)
                err.seek(0)
                lines = out.read().splitlines()
                self.assertEqual(sorted(line.split("\t")[0] for line in lines), names[:5])
                self.assertEqual(sorted(err.read().splitlines()),
                                 ["%s: Aborted by user." % name for name in names[5:]])
                out.close()
                err.close()

    def test_unknown_service_or_services_file(self):
        missing = self.path("nowhere.xml")
        cases = [
            (self.upload("nope", "pic.png", "photo.jpg"),
             ['pic.png: The upload service "nope" is not in the services file.',
              'photo.jpg: The upload service "nope" is not in the services file.']),
            (self.upload("catbox", "pic.png", services=missing),
             ["pic.png: Cannot open file %s: No such file or directory" % missing]),
        ]
        results = self.run_all([args for args, _ in cases])
        for (args, messages), r in zip(cases, results):
            with self.subTest(args=args):
                self.assertEqual((r.returncode, r.stdout), (1, ""))
                self.assertEqual(sorted(r.stderr.splitlines()), sorted(messages))
        self.assertEqual(HOST.requests(), [])

    def test_usage_errors_exit_2(self):
        base = ["upload", "--service", "catbox", "--services", SHIPPED_COPY]
        cases = [["upload"], ["upload", "pic.png"], base, ["upload", "--service"],
                 base + ["--threads", "0", "pic.png"], base + ["--threads", "6", "pic.png"],
                 base + ["--threads", "x", "pic.png"], base + ["--format", "BMP", "pic.png"],
                 base + ["--size", "100", "pic.png"], base + ["--size", "axb", "pic.png"],
                 base + ["--set", "novalue", "pic.png"], base + ["--set", "=v", "pic.png"],
                 base + ["--bogus", "pic.png"], base + ["pic.png", "--title"],
                 base + ["--timeout", "-1", "pic.png"], base + ["--timeout", "soon", "pic.png"]]
        for args, r in zip(cases, self.run_all(cases)):
            with self.subTest(args=args):
                self.assertEqual((r.returncode, r.stdout), (2, ""))
                self.assertIn("Usage:", r.stderr)
        self.assertEqual(HOST.requests(), [])

    def test_several_files_run_three_at_a_time(self):
        names = []
        for n in range(6):
            self.sources["p%d.png" % n] = pattern(12, 9, 10 + n)
            self.write("p%d.png" % n, png_bytes(self.sources["p%d.png" % n]))
            names.append("p%d.png" % n)
        start = time.monotonic()
        r = self.run_cli(*self.upload("0x0", "--threads", "3", *names))
        elapsed = time.monotonic() - start
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        lines = self.lines(r)
        self.assertEqual(sorted(lines), names)
        self.assertEqual(len({image for image, _ in lines.values()}), len(names))
        for name, (image, _) in lines.items():
            status, body = HOST.fetch(image)
            self.assertEqual(status, 200, name)
            self.assertEqual(png_pixels(body)[2], self.sources[name], name)
        # Every upload waits a second before its first request: six one after the
        # other take at least six seconds, three at a time about two.
        self.assertLess(elapsed, 5.0)
        self.assertEqual(len([rec for rec in HOST.requests() if rec["method"] == "POST"]),
                         len(names))


FORM_PEERS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "formpeers")

PEER_DOC = """<?xml version="1.0" encoding="UTF-8"?>
<Lumenbox><Services>
  <service DisplayName="Peer" URL="peer"><Settings/><Uploader>
    <Post>
      <URL>{base}/upload.php</URL>
      <PropFile Name="upload"/>
      <Prop Name="title" value="IMAGE_NAME"/>
      <Prop Name="plain">a b&amp;c=d;e "quoted" +/=</Prop>
      <Prop Name="utf">h\u00e9llo w\u00f6rld</Prop>
      <Prop Name="empty"/>
    </Post>
    <ParseKeyword param="IMAGE_URL" type="RegExpr"><![CDATA[^(ok)$]]></ParseKeyword>
  </Uploader></service>
</Services></Lumenbox>
"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class FormParserPeers(unittest.TestCase):
    """The multipart requests we send, read by the form parsers of real servers:
    Werkzeug (Python hosts) and PHP's own."""

    def setUp(self):
        isolate(self)
        shutil.copy(PHOTO, os.path.join(self.dir, "photo.jpg"))
        with open(PHOTO, "rb") as f:
            self.photo_sha = hashlib.sha256(f.read()).hexdigest()
        self.log = os.path.join(self.dir, "peer.log")

    def tearDown(self):
        self.tmp.cleanup()

    def start_werkzeug(self):
        proc = subprocess.Popen(["/usr/bin/python3", os.path.join(FORM_PEERS, "werkzeug_peer.py"),
                                 self.log], stdout=subprocess.PIPE, text=True)
        line = proc.stdout.readline()
        self.assertTrue(line.startswith("READY "), line)
        return proc, line.split()[1]

    def start_php(self):
        port = free_port()
        env = dict(os.environ, PEER_LOG=self.log)
        proc = subprocess.Popen(["php", "-S", "127.0.0.1:%d" % port,
                                 os.path.join(FORM_PEERS, "php_peer.php")],
                                env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                time.sleep(0.05)
        return proc, "http://127.0.0.1:%d" % port

    def test_every_field_and_the_file_are_read(self):
        for name, start in (("werkzeug", self.start_werkzeug), ("php", self.start_php)):
            with self.subTest(peer=name):
                if os.path.exists(self.log):
                    os.remove(self.log)
                proc, base = start()
                try:
                    doc = os.path.join(self.dir, "peer.xml")
                    with open(doc, "w", encoding="utf-8") as f:
                        f.write(PEER_DOC.format(base=base))
                    r = subprocess.run([CLI, "upload", "--service", "peer", "--services", doc,
                                        "--title", "Sunset \"at\" the pier", "photo.jpg"],
                                       cwd=self.dir, env=self.env, text=True,
                                       capture_output=True, timeout=120)
                finally:
                    proc.terminate()
                    proc.wait(timeout=30)
                    if proc.stdout:
                        proc.stdout.close()
                self.assertEqual((r.returncode, r.stderr), (0, ""))
                self.assertEqual(r.stdout, "photo.jpg\tok\t\t\n")
                with open(self.log, encoding="utf-8") as f:
                    record = json.loads(f.read().splitlines()[-1])
                self.assertRegex(record["content_type"],
                                 r"^multipart/form-data; boundary=---ATTACH-BOUNDARY-0-[A-Za-z0-9_-]+---$")
                fields = {k: (v[0] if isinstance(v, list) else v)
                          for k, v in record["fields"].items()}
                self.assertEqual(fields, {"title": 'Sunset "at" the pier',
                                          "plain": 'a b&c=d;e "quoted" +/=',
                                          "utf": "h\u00e9llo w\u00f6rld", "empty": ""})
                upload = record["files"]["upload"]
                upload = upload[0] if isinstance(upload, list) else upload
                self.assertEqual((upload["filename"], upload["content_type"], upload["sha256"]),
                                 ("photo.jpg", "image/jpeg", self.photo_sha))


if __name__ == "__main__":
    unittest.main()
