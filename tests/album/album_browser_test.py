#!/usr/bin/env python3
"""Albums from every shipped template, opened in headless Chromium.

One project mixes local pictures (PNG and BMP made here, and the JPEG fixture when it
is there) with pictures uploaded to the local image host (tests/fixtures/imagehost),
one of them without a thumbnail address. Titles, tags and comments are non-ASCII or
hold markup characters (< & " '). For each template the test makes the album with
lumenbox-cli and then checks every page it wrote:

- as bytes: <!DOCTYPE html>, a charset declaration of UTF-8 that the bytes match,
  a lang attribute, the album title in <title>, and alt text on every picture equal
  to that picture's title;
- in Chromium, served from http://127.0.0.1 inside a same-origin checker page: no
  script error, no console.error, no failed request (album server, image host, or a
  load error event), no address outside 127.0.0.1, standards mode, UTF-8, the title
  as given, no markup from the texts turned into elements, and every <img> loaded
  (naturalWidth > 0) once lazy ones are switched to eager. Then every link is
  clicked: none may run a script (one picture's stored address is a javascript:
  address that would mark the checker page) or use a scheme other than http(s).

Environment: LUMENBOX_CLI (the program), LUMENBOX_HOME (the build's program folder
holding data/templates). Optional: LUMENBOX_CHROMIUM (default /usr/bin/chromium),
LUMENBOX_IMAGEHOST. A missing Chromium fails the browser test: scripts/install-deps
installs it.
"""
import base64
import ctypes
import filecmp
import functools
import html.parser
import http.server
import json
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import unittest
import urllib.parse
import urllib.request
import xml.etree.ElementTree as ET
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "images"))
from pictures import bmp_bytes, pattern, png_bytes  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(os.path.dirname(HERE))
CLI = os.environ.get("LUMENBOX_CLI", "")
LUMENBOX_HOME = os.environ.get("LUMENBOX_HOME", "")
CHROMIUM = os.environ.get("LUMENBOX_CHROMIUM", "/usr/bin/chromium")
IMAGEHOST = os.environ.get("LUMENBOX_IMAGEHOST",
                           os.path.join(SOURCE_DIR, "tests/fixtures/imagehost/imagehost.py"))
PHOTO = os.path.join(SOURCE_DIR, "tests/fixtures/images/photo.jpg")
SOURCE_TEMPLATES = os.path.join(SOURCE_DIR, "data/templates")

IMAGES_FOLDER = "photos"  # not the default, so a template that assumes "images/" shows
ALBUM_TITLE = 'Sommer in Åre — 夏 <em class="injected">2024</em> & "friends"'
# Markup in any text carries class "injected": the browser check counts such elements.
TAGS = 'sea, sky & sun, <b class="injected">bold</b>'
COMMENTS = 'Seen from the "old" bridge <i class="injected">at dusk</i> & later. Ünïcode ✓'

# Settings per template folder that change which pictures or texts a page shows; each
# list is one more album. Templates not named here are made with their defaults.
INTRO = 'Hello <i class="injected">there</i> & "welcome"'
VARIANTS = {
    "responsive-grid": [[], ["grid_pictures=thumbs", "captions=below", "intro=" + INTRO]],
    "slideshow": [[], ["start=overview", "autoplay=no", "transition=slide"]],
    "classic": [[], ["layout=two", "numbering=no", "intro=" + INTRO]],
}

NO_PROXY = urllib.request.build_opener(urllib.request.ProxyHandler({}))


# ---- pictures --------------------------------------------------------------

# ---- the local image host --------------------------------------------------

def die_with_parent():
    """In a child before exec: SIGTERM it when this test process goes away (say, killed
    by ctest's timeout), so no image host outlives the test."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


class ImageHost:
    def __init__(self):
        self.proc = subprocess.Popen([sys.executable, IMAGEHOST, "--port", "0"],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                     preexec_fn=die_with_parent)
        line = self.proc.stdout.readline().strip()
        if not line.startswith("READY "):
            self.stop()
            raise RuntimeError(f"the image host did not start: {line!r}")
        self.base = line.split(" ", 1)[1]

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def upload(self, filename, data):
        """Uploads through the catbox emulation; returns the file's address."""
        boundary = "lumenbox-" + os.urandom(8).hex()
        body = b""
        for name, value, file in (("reqtype", b"fileupload", None), ("userhash", b"", None),
                                  ("fileToUpload", data, filename)):
            disposition = f'form-data; name="{name}"' + (f'; filename="{file}"' if file else "")
            body += (f"--{boundary}\r\nContent-Disposition: {disposition}\r\n"
                     + ("Content-Type: application/octet-stream\r\n" if file else "")
                     + "\r\n").encode() + value + b"\r\n"
        body += f"--{boundary}--\r\n".encode()
        request = urllib.request.Request(
            self.base + "/catbox/user/api.php", data=body,
            headers={"Content-Type": f"multipart/form-data; boundary={boundary}"})
        with NO_PROXY.open(request, timeout=15) as answer:
            url = answer.read().decode().strip()
        if not url.startswith(self.base + "/files/"):
            raise RuntimeError(f"upload of {filename} answered {url!r}")
        return url

    def reset(self):
        NO_PROXY.open(urllib.request.Request(self.base + "/_reset", data=b"", method="POST"),
                      timeout=10).read()

    def failed_requests(self):
        with NO_PROXY.open(self.base + "/_requests?body=0", timeout=10) as answer:
            records = json.load(answer)
        return [f"image host: {r['method']} {r['target']} -> {r['status']}"
                for r in records if r["status"] is None or r["status"] >= 400]


# ---- serving albums to the browser -----------------------------------------

# Loaded first in every album page: records what the page's console and error events
# report, since Chromium's log gives console messages without their level.
PROBE_JS = r"""(function () {
  var p = window.__lbProbe = { errors: [], warnings: [], failed: [] };
  function text(args) { return Array.prototype.map.call(args, String).join(' '); }
  var error = console.error, warn = console.warn;
  console.error = function () { p.errors.push('console.error: ' + text(arguments)); return error.apply(console, arguments); };
  console.warn = function () { p.warnings.push(text(arguments)); return warn.apply(console, arguments); };
  window.addEventListener('error', function (e) {
    var t = e.target;
    if (t && t !== window && t.tagName)
      p.failed.push('load error: <' + t.tagName.toLowerCase() + '> ' + (t.currentSrc || t.src || t.href || ''));
    else
      p.errors.push('uncaught: ' + e.message + ' (' + e.filename + ':' + e.lineno + ')');
  }, true);
  window.addEventListener('unhandledrejection', function (e) { p.errors.push('unhandled rejection: ' + String(e.reason)); });
  document.addEventListener('securitypolicyviolation', function (e) { p.errors.push('blocked by policy: ' + e.blockedURI); });
})();
"""

# Opens ?page=PATH in a same-origin frame, makes lazy pictures eager, waits until every
# picture has finished (or 7 s of the page's time), then writes what it found into
# #result as base64 JSON between LBRESULT: and :LBEND.
CHECK_HTML = r"""<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>album check</title><link rel="icon" href="data:,"></head>
<body>
<iframe id="frame" style="width:1280px;height:900px;border:0"></iframe>
<pre id="result"></pre>
<script>
(function () {
  var frame = document.getElementById('frame');
  var done = false;
  function report(data) {
    if (done) return;
    done = true;
    var json = JSON.stringify(data);
    document.getElementById('result').textContent =
      'LBRESULT:' + btoa(unescape(encodeURIComponent(json))) + ':LBEND';
  }
  function eager(doc) {
    Array.prototype.forEach.call(doc.images, function (img) {
      if (img.loading === 'lazy') img.loading = 'eager';
    });
  }
  // Clicks every link; navigation away is stopped, except for javascript: addresses,
  // which must run nothing (there must be none).
  function clickAll(doc) {
    doc.addEventListener('click', function (e) {
      var a = e.target.closest ? e.target.closest('a') : null;
      if (a && a.protocol !== 'javascript:') e.preventDefault();
    }, true);
    Array.prototype.forEach.call(doc.querySelectorAll('a[href]'), function (a) { a.click(); });
  }
  function schemes(doc) {
    var odd = [];
    Array.prototype.forEach.call(doc.querySelectorAll('a[href]'), function (a) {
      if (a.getAttribute('href').charAt(0) !== '#' && !/^https?:$/.test(a.protocol))
        odd.push('<a href=' + a.getAttribute('href') + '>');
    });
    Array.prototype.forEach.call(doc.images, function (img) {
      var src = img.getAttribute('src');
      if (src && !/^https?:$/.test(new URL(src, doc.baseURI).protocol)) odd.push('<img src=' + src + '>');
    });
    return odd;
  }
  function collect(doc, win) {
    var resources = win.performance.getEntriesByType('resource').map(function (e) { return e.name; });
    return {
      loaded: true,
      title: doc.title,
      charset: doc.characterSet,
      compatMode: doc.compatMode,
      lang: doc.documentElement.getAttribute('lang'),
      injected: doc.querySelectorAll('.injected').length,
      schemes: schemes(doc),
      pwned: !!window.__lbPwned,
      probe: win.__lbProbe || null,
      resources: resources,
      images: Array.prototype.map.call(doc.images, function (img) {
        return { src: img.getAttribute('src'), srcset: img.getAttribute('srcset'),
                 url: img.currentSrc || img.src, alt: img.getAttribute('alt'),
                 complete: img.complete, naturalWidth: img.naturalWidth };
      })
    };
  }
  frame.addEventListener('load', function () {
    var doc = frame.contentDocument, win = frame.contentWindow;
    var started = Date.now(), settled = 0;
    (function wait() {
      eager(doc);
      var pending = Array.prototype.filter.call(doc.images, function (img) { return !img.complete; });
      settled = pending.length ? 0 : settled + 1;
      if (settled < 3 && Date.now() - started < 7000) { setTimeout(wait, 100); return; }
      var result = collect(doc, win);
      clickAll(doc);
      setTimeout(function () { result.pwned = result.pwned || !!window.__lbPwned; report(result); }, 300);
    })();
  });
  setTimeout(function () { report({ loaded: false }); }, 9500);
  frame.src = new URLSearchParams(location.search).get('page');
})();
</script>
</body></html>
"""


class AlbumServer:
    """http.server on 127.0.0.1 serving a folder, the checker page and the probe; album
    pages get the probe as their first script. Records every answer's status."""

    def __init__(self, root):
        self.requests = []
        server = self

        class Handler(http.server.SimpleHTTPRequestHandler):
            def do_GET(self):
                path = urllib.parse.urlsplit(self.path).path
                if path == "/check.html":
                    return self.send_bytes(CHECK_HTML.encode(), "text/html; charset=utf-8")
                if path == "/__probe.js":
                    return self.send_bytes(PROBE_JS.encode(), "text/javascript")
                if path.endswith(".html"):
                    file = self.translate_path(self.path)
                    if os.path.isfile(file):
                        with open(file, "rb") as f:
                            page = f.read()
                        # No charset in the header: the page's own declaration decides.
                        return self.send_bytes(with_probe(page), "text/html")
                return super().do_GET()

            def send_bytes(self, data, content_type):
                self.send_response(200)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(data)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(data)

            def log_request(self, code="-", size="-"):
                server.requests.append((self.command, self.path, int(code)))

            def log_message(self, *args):
                pass

        handler = functools.partial(Handler, directory=root)
        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.base = f"http://127.0.0.1:{self.httpd.server_address[1]}"
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def failed_requests(self):
        return [f"album server: {method} {path} -> {status}"
                for method, path, status in self.requests if status >= 400]

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def with_probe(page):
    tag = b'<script src="/__probe.js"></script>'
    head = re.search(rb"<head\b[^>]*>", page, re.I)
    if head:
        return page[:head.end()] + tag + page[head.end():]
    doctype = re.match(rb"\s*<!doctype[^>]*>", page, re.I)
    at = doctype.end() if doctype else 0
    return page[:at] + tag + page[at:]


def run_chromium(url, profile):
    """(dumped DOM, console lines) of url after 10 s of virtual time."""
    cmd = [CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu",
           "--disable-background-networking", "--disable-component-update", "--no-first-run",
           "--disable-sync", f"--user-data-dir={profile}", "--window-size=1400,1000",
           # Only 127.0.0.1 resolves: an album that fetches anything else fails to load it.
           "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
           "--enable-logging=stderr", "--v=0",
           "--virtual-time-budget=10000", "--dump-dom", url]
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            start_new_session=True)
    try:
        out, err = proc.communicate(timeout=90)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.communicate()
        raise AssertionError(f"Chromium did not finish {url} within 90 s")
    console = [line.split("] ", 1)[1] for line in err.decode("utf-8", "replace").splitlines()
               if ":CONSOLE" in line and "] " in line]
    return out.decode("utf-8", "replace"), console


# ---- reading pages as bytes ------------------------------------------------

class PageScan(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.html_lang = None
        self.charsets = []  # the charset of each declaration
        self.images = []    # attribute dicts
        self.title = None
        self._in_title = False

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "html" and self.html_lang is None:
            self.html_lang = a.get("lang")
        elif tag == "meta":
            if "charset" in a:
                self.charsets.append(a["charset"] or "")
            elif (a.get("http-equiv") or "").lower() == "content-type":
                m = re.search(r"charset\s*=\s*([^\s;]+)", a.get("content") or "", re.I)
                self.charsets.append(m.group(1) if m else "")
        elif tag == "img":
            self.images.append(a)
        elif tag == "title" and self.title is None:
            self._in_title, self.title = True, ""

    def handle_endtag(self, tag):
        if tag == "title":
            self._in_title = False

    def handle_data(self, data):
        if self._in_title:
            self.title += data


def image_problems(images, titles):
    """Every picture needs alt text; a picture with a title needs exactly it.
    `titles` maps an image address to its picture's title."""
    problems = []
    for img in images:
        src = img.get("src")
        if src is None and not img.get("srcset"):
            continue  # a placeholder a script fills in later
        alt = img.get("alt")
        if alt is None:
            problems.append(f"<img src={src!r}> has no alt attribute")
        elif src in titles and alt != titles[src]:
            problems.append(f"<img src={src!r}> has alt {alt!r}, the picture's title is "
                            f"{titles[src]!r}")
    return problems


def page_problems(result, page, title, titles):
    """What every album page must pass in Chromium, whoever made it: no script error
    or failed load, standards mode, UTF-8, the album title on index.html, nothing
    fetched from outside 127.0.0.1, and every picture with its alt text and loaded."""
    problems = []
    probe = result["probe"]
    if probe is None:
        problems.append("the error probe did not run in the page")
    else:
        problems += probe["errors"] + probe["failed"]
    if result["compatMode"] != "CSS1Compat":
        problems.append(f"rendered in {result['compatMode']} (quirks mode)")
    if result["charset"] != "UTF-8":
        problems.append(f"decoded as {result['charset']}")
    if page == "index.html" and result["title"] != title:
        problems.append(f"document.title is {result['title']!r}, expected {title!r}")
    problems += [f"fetched {url}, outside 127.0.0.1" for url in result["resources"]
                 if not url.startswith(("http://127.0.0.1:", "data:", "blob:"))]
    problems += image_problems(result["images"], titles)
    for img in result["images"]:
        if img["src"] is None and not img["srcset"]:
            continue
        if not img["complete"] or img["naturalWidth"] <= 0:
            problems.append(f"<img src={img['src']!r}> did not load (complete "
                            f"{img['complete']}, naturalWidth {img['naturalWidth']}, "
                            f"address {img['url']!r})")
    return problems


# ---- the test --------------------------------------------------------------

class AlbumBrowserTest(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        if not CLI or not LUMENBOX_HOME:
            raise RuntimeError("LUMENBOX_CLI and LUMENBOX_HOME must be set (ctest sets them)")
        cls.tmp = tempfile.mkdtemp(prefix="lumenbox-browser-")
        cls.env = dict(os.environ, LUMENBOX_HOME=LUMENBOX_HOME, QT_QPA_PLATFORM="offscreen")
        for var in ("HOME", "XDG_CONFIG_HOME"):
            cls.env[var] = cls.env.get(var) or os.path.join(cls.tmp, var.lower())
            os.makedirs(cls.env[var], exist_ok=True)

        cls.listed = cls.cli("album", "--list-templates")
        cls.templates = [line.split("\t") for line in cls.listed.stdout.splitlines()
                         if line.strip()]

        cls.host = ImageHost()
        try:
            cls.pictures = cls.make_pictures()
            cls.project = os.path.join(cls.tmp, "album.lbp")
            cls.write_project(cls.project, cls.pictures)
            cls.albums = []
            for name, _version, folder in cls.templates:
                slug = os.path.basename(folder.rstrip("/"))
                for k, params in enumerate(VARIANTS.get(slug, [[]])):
                    out = os.path.join(cls.tmp, "albums", slug + (f"-{k}" if k else ""))
                    args = [a for p in params for a in ("--param", p)]
                    run = cls.cli("album", "--project", cls.project, "--template", name,
                                  "--out", out, "--title", ALBUM_TITLE,
                                  "--images-folder", IMAGES_FOLDER, "--thumb", "120x120", *args)
                    label = name + (f" [{' '.join(params)}]" if params else "")
                    cls.albums.append(dict(label=label, out=out, run=run))
        except BaseException:
            cls.host.stop()
            shutil.rmtree(cls.tmp, ignore_errors=True)
            raise

    @classmethod
    def tearDownClass(cls):
        cls.host.stop()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    @classmethod
    def cli(cls, *args):
        return subprocess.run([CLI, *args], env=cls.env, capture_output=True, text=True,
                              timeout=120)

    @classmethod
    def make_pictures(cls):
        """The pictures of the project, in order: dicts with path, title, and for the
        uploaded ones image_url and thumb_url."""
        folder = os.path.join(cls.tmp, "pictures")
        os.makedirs(folder)

        def save(name, data):
            path = os.path.join(folder, name)
            with open(path, "wb") as f:
                f.write(data)
            return path, data

        png, png_data = save("harbour.png", png_bytes(pattern(64, 48, 1)))
        bmp, _ = save("tom and jerry.bmp", bmp_bytes(pattern(40, 60, 2)))
        up1, up1_data = save("greek.png", png_bytes(pattern(80, 50, 3)))
        thumb_data = png_bytes(pattern(24, 15, 3))
        if os.path.isfile(PHOTO):
            with open(PHOTO, "rb") as f:
                jpeg, jpeg_data = save("photo.jpg", f.read())
        else:  # without the fixture, PNG stands in
            jpeg, jpeg_data = save("photo.png", png_bytes(pattern(48, 48, 4)))
        up2, _ = save("no-thumb" + os.path.splitext(jpeg)[1], jpeg_data)
        hostile, _ = save("hostile.png", png_bytes(pattern(30, 30, 5)))
        host = cls.host
        return [
            dict(path=png, title="Café au lait — 東京タワー, Ünïcode"),
            dict(path=up1, title="Ελληνικά <i class=\"injected\">italic</i> & 'quotes'",
                 image_url=host.upload("greek.png", up1_data),
                 thumb_url=host.upload("greek-th.png", thumb_data)),
            dict(path=bmp, title='<b class="injected">Tom</b> & Jerry "quoted"'),
            dict(path=up2, title='Без миниатюры "no thumb" &amp; <>',
                 image_url=host.upload(os.path.basename(up2), jpeg_data), thumb_url=""),
            dict(path=jpeg, title="O'Brien's \"best\" <shot> & more"),
            # A project someone sent: its stored addresses would run a script.
            dict(path=hostile, title="Hostile addresses",
                 stored_urls=(" JaVaScRiPt:window.top.__lbPwned=1",
                              "javascript:window.top.__lbPwned=1")),
        ]

    @classmethod
    def write_project(cls, path, pictures):
        root = ET.Element("Lumenbox_Project")
        images = ET.SubElement(root, "Images")
        for order, picture in enumerate(pictures, 1):
            image = ET.SubElement(images, "Image")
            fields = {"Path": picture["path"], "Title": picture["title"], "Tags": TAGS,
                      "Comments": COMMENTS, "Order": str(order)}
            if "image_url" in picture:
                fields.update(ImageUrl=picture["image_url"], ThumbUrl=picture["thumb_url"],
                              LastCheckDate="2024-06-01", ServiceUrl=cls.host.base + "/catbox")
            if "stored_urls" in picture:
                fields.update(ImageUrl=picture["stored_urls"][0],
                              ThumbUrl=picture["stored_urls"][1])
            for key, value in fields.items():
                ET.SubElement(image, key).text = value
        ET.ElementTree(root).write(path, encoding="UTF-8", xml_declaration=True)

    def titles_by_address(self):
        """Every address a page may show a picture under, with the picture's title."""
        titles = {}
        for n, picture in enumerate(self.pictures):
            if "image_url" in picture:
                titles[picture["image_url"]] = picture["title"]
                if picture["thumb_url"]:
                    titles[picture["thumb_url"]] = picture["title"]
            else:
                for ext in (".png", ".jpg", ".gif"):
                    titles[f"{IMAGES_FOLDER}/im_{n}{ext}"] = picture["title"]
                    titles[f"{IMAGES_FOLDER}/th_{n}{ext}"] = picture["title"]
        return titles

    def pages(self, album):
        """The album's pages (relative paths); fails the current case when the album
        was not made."""
        out, run = album["out"], album["run"]
        self.assertEqual(run.returncode, 0,
                         f"making the {album['label']} album failed:\n{run.stderr}")
        found = sorted(os.path.relpath(os.path.join(d, f), out)
                       for d, _, files in os.walk(out) for f in files if f.endswith(".html"))
        self.assertIn("index.html", found, f"the {album['label']} album has no index.html")
        return found

    # -- cases --

    def test_templates_are_listed_and_current(self):
        """The build's copy of the templates is the one in the source tree, so the other
        cases test what is shipped."""
        self.assertTrue(self.templates, "album --list-templates lists no template: "
                        + self.listed.stderr)
        copy = os.path.join(LUMENBOX_HOME, "data", "templates")
        self.assertTrue(os.path.isdir(copy), f"{copy} is missing: build the lumenbox_data target "
                        "(a full build copies data/ beside the programs)")
        stale = []

        def compare(cmp, prefix=""):
            stale.extend(prefix + f for f in cmp.left_only + cmp.right_only + cmp.diff_files
                         + cmp.funny_files)
            for sub, child in cmp.subdirs.items():
                compare(child, prefix + sub + "/")
        filecmp.clear_cache()
        compare(filecmp.dircmp(SOURCE_TEMPLATES, copy, ignore=[]))
        self.assertEqual(stale, [], f"{copy} differs from data/templates: build the "
                         "lumenbox_data target")
        listed = {os.path.basename(folder.rstrip("/")) for _, _, folder in self.templates}
        shipped = {d for d in os.listdir(SOURCE_TEMPLATES)
                   if os.path.isfile(os.path.join(SOURCE_TEMPLATES, d, "template.xml"))}
        self.assertEqual(listed, shipped)

    def test_albums_have_the_pictures(self):
        """Local pictures are written into the images folder as picture and thumbnail;
        uploaded ones are not."""
        local = [n for n, p in enumerate(self.pictures) if "image_url" not in p]
        for album in self.albums:
            with self.subTest(album=album["label"]):
                self.pages(album)
                folder = os.path.join(album["out"], IMAGES_FOLDER)
                written = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
                stems = sorted(os.path.splitext(f)[0] for f in written)
                self.assertEqual(stems, sorted([f"im_{n}" for n in local]
                                               + [f"th_{n}" for n in local]), written)

    def test_pages_are_well_formed(self):
        titles = self.titles_by_address()
        for album in self.albums:
            name = album["label"]
            pages = []
            with self.subTest(album=name):
                pages = self.pages(album)
            for page in pages:
                with self.subTest(album=name, page=page):
                    with open(os.path.join(album["out"], page), "rb") as f:
                        raw = f.read()
                    problems = []
                    if not re.match(rb"(\xef\xbb\xbf)?\s*<!doctype html\s*>", raw, re.I):
                        problems.append("does not start with <!DOCTYPE html>")
                    try:
                        text = raw.decode("utf-8")
                    except UnicodeDecodeError as e:
                        problems.append(f"not valid UTF-8: {e}")
                        text = raw.decode("utf-8", "replace")
                    scan = PageScan()
                    scan.feed(text)
                    scan.close()
                    if not scan.charsets:
                        problems.append("no <meta charset> or Content-Type declaration")
                    for charset in scan.charsets:
                        if charset.strip().lower() not in ("utf-8", "utf8"):
                            problems.append(f"declares charset {charset!r}, the bytes are UTF-8")
                    first = re.search(rb"<meta\b[^>]*charset[^>]*>", raw, re.I)
                    if first and first.end() > 1024:
                        problems.append("the charset declaration is not within the first 1024 "
                                        "bytes")
                    if not (scan.html_lang or "").strip():
                        problems.append("<html> has no lang attribute")
                    if page == "index.html" and scan.title != ALBUM_TITLE:
                        problems.append(f"<title> is {scan.title!r}, expected {ALBUM_TITLE!r}")
                    problems += image_problems(scan.images, titles)
                    self.assertEqual(problems, [], f"{name}: {page}")

    def test_pages_work_in_chromium(self):
        if not (os.path.isfile(CHROMIUM) and os.access(CHROMIUM, os.X_OK)):
            self.fail(f"Chromium is not installed at {CHROMIUM}: the browser checks need it "
                      "(scripts/install-deps installs the chromium package; LUMENBOX_CHROMIUM "
                      "names another binary)")
        titles = self.titles_by_address()
        server = AlbumServer(os.path.join(self.tmp, "albums"))
        self.addCleanup(server.stop)
        for album in self.albums:
            name = album["label"]
            pages = []
            with self.subTest(album=name):
                pages = self.pages(album)
            slug = os.path.basename(album["out"])
            for page in pages:
                with self.subTest(album=name, page=page):
                    server.requests.clear()
                    self.host.reset()
                    profile = tempfile.mkdtemp(prefix="profile-", dir=self.tmp)
                    url = (f"{server.base}/check.html?page="
                           + urllib.parse.quote(f"/{slug}/{page}"))
                    dom, console = run_chromium(url, profile)
                    shutil.rmtree(profile, ignore_errors=True)
                    m = re.search(r"LBRESULT:([A-Za-z0-9+/=]+):LBEND", dom)
                    self.assertIsNotNone(m, f"the checker page reported nothing for {page}; "
                                         f"console: {console}")
                    result = json.loads(base64.b64decode(m.group(1)).decode("utf-8"))
                    self.assertTrue(result["loaded"], f"{page} did not load; console: {console}")
                    problems = self.browser_problems(result, page, titles)
                    problems += server.failed_requests() + self.host.failed_requests()
                    if result["probe"] is None:  # then Chromium's log is all there is
                        problems += [f"console: {line}" for line in console
                                     if line.startswith('"Uncaught')]
                    if problems:
                        print(f"\n{name} {page} in Chromium:", *problems,
                              "console:", *console, sep="\n  ", file=sys.stderr)
                    self.assertEqual(problems, [], f"{name}: {page}")

    def browser_problems(self, result, page, titles):
        problems = page_problems(result, page, ALBUM_TITLE, titles)
        if not (result["lang"] or "").strip():
            problems.append("no lang attribute in the browser's document")
        if result.get("pwned"):
            problems.append("clicking a link ran a script from a picture address")
        problems += [f"{item} uses neither http nor https" for item in result.get("schemes", [])]
        if result["injected"]:
            problems.append(f"{result['injected']} element(s) made from markup in titles, "
                            "tags or comments")
        return problems


if __name__ == "__main__":
    unittest.main(verbosity=2)
