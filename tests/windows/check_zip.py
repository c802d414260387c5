#!/usr/bin/env python3
"""The release zip holds what a player needs, and the program in it plays:

    check_zip.py ZIP VERSION WINE_COMMAND...

The zip holds one folder named as the zip, and in it exactly the program, a README for players,
the licence and the third-party notices, the texts with Windows' line endings. The program is
taken out of the zip and played from a script on pipes under Wine: the title, Close, and a key.
"""

import os
import subprocess
import sys
import tempfile
import zipfile

TEXTS = ("README.txt", "LICENSE.txt", "THIRD-PARTY-NOTICES.txt")


def failure(message):
    print(f"FAIL: {message}", file=sys.stderr)
    return 1


def text_problems(name, content, version):
    """What is wrong with one of the zip's texts, as a list of messages."""
    problems = []
    if b"\n" in content.replace(b"\r\n", b""):
        problems.append(f"{name} has a line not ended by CR LF")
    if not content.endswith(b"\r\n"):
        problems.append(f"{name} does not end with a line's end")
    text = content.decode("utf-8")
    wanted = {
        "README.txt": [f"Ostavel {version}", "ostavel.exe", "Ctrl+C", "Close", "sound",
                       "LICENSE.txt", "THIRD-PARTY-NOTICES.txt", "https://"],
        "LICENSE.txt": ["MIT License", "Permission is hereby granted"],
        # What the static link puts in the program besides the game.
        "THIRD-PARTY-NOTICES.txt": ["mingw-w64", "winpthreads", "Lockless Inc.",
                                    "Lucent Technologies", "GCC Runtime Library Exception"],
    }[name]
    problems += [f"{name} does not say {words!r}" for words in wanted if words not in text]
    return problems


def main():
    path, version, wine = sys.argv[1], sys.argv[2], sys.argv[3:]
    folder = os.path.basename(path)[:-len(".zip")]
    if folder != f"ostavel-{version}-windows-x86_64":
        return failure(f"the zip is named {folder}.zip, not for version {version}")
    wanted = {f"{folder}/{name}" for name in ("ostavel.exe",) + TEXTS}
    with zipfile.ZipFile(path) as archive:
        files = {info.filename for info in archive.infolist() if not info.is_dir()}
        if files != wanted:
            return failure(f"the zip holds {sorted(files)}, not {sorted(wanted)}")
        problems = []
        for name in TEXTS:
            problems += text_problems(name, archive.read(f"{folder}/{name}"), version)
        if problems:
            return failure("\n".join(problems))
        with tempfile.TemporaryDirectory() as scratch:
            exe = archive.extract(f"{folder}/ostavel.exe", scratch)
            run = subprocess.run(wine + [exe], input=b"3\r\nk", capture_output=True, timeout=60)
    screen = run.stdout.decode("utf-8", "replace")
    expected = "Ostavel (Role-Playing Game) version 1.0\n"
    if run.returncode != 0 or expected not in screen or "Linking out...\n" not in screen:
        return failure(f"the program ended with {run.returncode}, showing:\n{screen}\n"
                       f"{run.stderr.decode('utf-8', 'replace')}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
