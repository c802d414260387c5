#!/usr/bin/env python3
"""The program carries what Explorer shows and what Windows reads before it starts it:

    check_exe_resources.py ZIP VERSION

read back from the program in the release zip with wrestool (icoutils), apart from the tools that wrote them: the version
information (product, version, copyright and licence, the fixed version in four parts), the
manifest (Windows 10 and 11, UTF-8 as the code page, no elevation) and the icon at the sizes
Explorer draws. Exits 77 when wrestool is not installed.
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree
import zipfile

WINDOWS_10_AND_11 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"
RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 14, 16, 24


def resource(exe, kind):
    run = subprocess.run(["wrestool", "--extract", "--raw", f"--type={kind}", exe],
                         capture_output=True, check=True)
    return run.stdout


def aligned(offset):
    return (offset + 3) & ~3


def version_block(data, offset=0):
    """One block of a VS_VERSIONINFO: its key, its value's bytes and its children's blocks."""
    length, value_length, kind = struct.unpack_from("<HHH", data, offset)
    end = offset + length
    key_end = data.index(b"\0\0", offset + 6)
    while (key_end - offset) % 2:  # the key is UTF-16: its end is on an even byte
        key_end = data.index(b"\0\0", key_end + 1)
    key = data[offset + 6:key_end].decode("utf-16-le")
    value_start = aligned(key_end + 2)
    value_bytes = value_length * 2 if kind == 1 else value_length  # text counts characters
    value = data[value_start:value_start + value_bytes]
    children, child = [], aligned(value_start + value_bytes)
    while child < end:
        block = version_block(data, child)
        children.append(block)
        child = aligned(child + block["length"])
    return {"key": key, "value": value, "kind": kind, "children": children, "length": length}


def version_strings(data):
    top = version_block(data)
    strings = {}
    for info in top["children"]:
        if info["key"] != "StringFileInfo":
            continue
        for table in info["children"]:
            for entry in table["children"]:
                strings[entry["key"]] = entry["value"].decode("utf-16-le").rstrip("\0")
    signature, _, ms, ls = struct.unpack_from("<IIII", top["value"])
    if signature != 0xFEEF04BD:
        raise ValueError("no fixed file information")
    fixed = f"{ms >> 16}.{ms & 0xffff}.{ls >> 16}.{ls & 0xffff}"
    return strings, fixed


def in_four_parts(version):
    parts = version.split(".")
    return ".".join(parts + ["0"] * (4 - len(parts)))


def version_problems(exe, version):
    data = resource(exe, RT_VERSION)
    if not data:
        return ["the program has no version information"]
    strings, fixed = version_strings(data)
    problems = [f"the version resource's {key} is {strings.get(key)!r}, not {wanted!r}"
                for key, wanted in (("ProductName", "Ostavel"), ("FileDescription", "Ostavel"),
                                    ("ProductVersion", version), ("FileVersion", version),
                                    ("OriginalFilename", "ostavel.exe"))
                if strings.get(key) != wanted]
    if fixed != in_four_parts(version):
        problems.append(f"the fixed file version is {fixed}, not {in_four_parts(version)}")
    if "The Ostavel developers" not in strings.get("LegalCopyright", ""):
        problems.append(f"the copyright is {strings.get('LegalCopyright')!r}")
    if not any("MIT licence" in strings.get(key, "") for key in ("LegalCopyright", "Comments")):
        problems.append("the version resource does not name the MIT licence")
    return problems


def manifest_problems(exe, version):
    data = resource(exe, RT_MANIFEST)
    if not data:
        return ["the program has no manifest"]
    root = ElementTree.fromstring(data)
    found = {element.tag.split("}")[1]: element for element in root.iter()}
    problems = []
    identity = found.get("assemblyIdentity")
    if identity is None or identity.get("version") != in_four_parts(version):
        problems.append("the manifest's identity does not give the version")
    supported = [element.get("Id") for element in root.iter() if element.tag.endswith("supportedOS")]
    if supported != [WINDOWS_10_AND_11]:
        problems.append(f"the manifest supports {supported}, not Windows 10 and 11 alone")
    code_page = found.get("activeCodePage")
    if code_page is None or code_page.text != "UTF-8":
        problems.append("the manifest does not make UTF-8 the active code page")
    level = found.get("requestedExecutionLevel")
    if level is None or level.get("level") != "asInvoker":
        problems.append("the manifest asks for more than the player's own rights")
    return problems


def icon_problems(exe):
    group = resource(exe, RT_GROUP_ICON)
    if not group:
        return ["the program has no icon"]
    _, kind, count = struct.unpack_from("<HHH", group)
    sizes = {group[6 + 14 * index] or 256 for index in range(count)}
    wanted = {16, 32, 48, 256}
    if kind != 1 or not wanted <= sizes:
        return [f"the icon has the sizes {sorted(sizes)}, not all of {sorted(wanted)}"]
    return []


def main():
    path, version = sys.argv[1], sys.argv[2]
    if shutil.which("wrestool") is None:
        print("skipped: wrestool is not installed (Debian: apt-get install icoutils)")
        return 77
    folder = os.path.basename(path)[:-len(".zip")]
    with zipfile.ZipFile(path) as archive, tempfile.TemporaryDirectory() as scratch:
        exe = archive.extract(f"{folder}/ostavel.exe", scratch)
        problems = (version_problems(exe, version) + manifest_problems(exe, version) +
                    icon_problems(exe))
    for problem in problems:
        print(f"FAIL: {problem}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
