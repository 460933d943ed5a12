#!/usr/bin/env python3
"""Opens every page of the albums below a folder in headless Chromium and reports what
went wrong, with the checker page and error probe of album_browser_test.py.

    check_album_pages.py ROOT TITLE

Each subfolder of ROOT is an album. A page fails when it does not load, reports a
script or console error, fails a request, renders in quirks mode, is not decoded as
UTF-8, fetches anything outside 127.0.0.1, has a picture that does not load or has no
alt text, or (index.html) does not carry TITLE as its title. Prints one line per
problem; exits 1 when there is any, 2 on bad usage or a missing Chromium.
"""
import json
import base64
import os
import re
import shutil
import sys
import tempfile
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import album_browser_test as abt  # noqa: E402


def page_problems(result, page, title):
    if not result.get("loaded"):
        return ["did not load"]
    return abt.page_problems(result, page, title, {})


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    root, title = argv[1], argv[2]
    if not (os.path.isfile(abt.CHROMIUM) and os.access(abt.CHROMIUM, os.X_OK)):
        print(f"Chromium is not installed at {abt.CHROMIUM}", file=sys.stderr)
        return 2
    server = abt.AlbumServer(root)
    scratch = tempfile.mkdtemp(prefix="lumenbox-check-")
    problems = []
    checked = 0
    try:
        for album in sorted(os.listdir(root)):
            folder = os.path.join(root, album)
            pages = sorted(os.path.relpath(os.path.join(d, f), folder)
                           for d, _, files in os.walk(folder) for f in files
                           if f.endswith(".html"))
            if "index.html" not in pages:
                problems.append(f"{album}: no index.html")
            for page in pages:
                server.requests.clear()
                profile = tempfile.mkdtemp(prefix="profile-", dir=scratch)
                url = f"{server.base}/check.html?page=" + urllib.parse.quote(f"/{album}/{page}")
                dom, console = abt.run_chromium(url, profile)
                m = re.search(r"LBRESULT:([A-Za-z0-9+/=]+):LBEND", dom)
                if not m:
                    problems.append(f"{album}/{page}: the checker reported nothing; "
                                    f"console: {console}")
                    continue
                result = json.loads(base64.b64decode(m.group(1)).decode("utf-8"))
                found = page_problems(result, page, title) + server.failed_requests()
                problems += [f"{album}/{page}: {p}" for p in found]
                checked += 1
    finally:
        server.stop()
        shutil.rmtree(scratch, ignore_errors=True)
    for p in problems:
        print(p)
    print(f"checked {checked} page(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
