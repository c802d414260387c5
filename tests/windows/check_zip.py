#!/usr/bin/env python3
"""The release zip holds what a player needs, and the program in it plays:

    check_zip.py ZIP WINE_COMMAND...

The program is taken out of the zip and played from a script on pipes under Wine: the title,
Close, and a key.
"""

import os
import subprocess
import sys
import tempfile
import zipfile


def main():
    path, wine = sys.argv[1], sys.argv[2:]
    folder = os.path.basename(path)[:-len(".zip")]
    wanted = {f"{folder}/{name}" for name in ("ostavel.exe", "README.md", "LICENSE.txt")}
    with zipfile.ZipFile(path) as archive:
        files = {info.filename for info in archive.infolist() if not info.is_dir()}
        if files != wanted:
            print(f"FAIL: the zip holds {sorted(files)}, not {sorted(wanted)}", file=sys.stderr)
            return 1
        if b"MIT" not in archive.read(f"{folder}/LICENSE.txt"):
            print("FAIL: the licence is not the MIT licence", file=sys.stderr)
            return 1
        with tempfile.TemporaryDirectory() as scratch:
            exe = archive.extract(f"{folder}/ostavel.exe", scratch)
            run = subprocess.run(wine + [exe], input=b"3\r\nk", capture_output=True, timeout=60)
    screen = run.stdout.decode("utf-8", "replace")
    expected = "Ostavel (Role-Playing Game) version 1.0\n"
    if run.returncode != 0 or expected not in screen or "Linking out...\n" not in screen:
        print(f"FAIL: the program ended with {run.returncode}, showing:\n{screen}\n"
              f"{run.stderr.decode('utf-8', 'replace')}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
