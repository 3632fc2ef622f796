#!/usr/bin/python3
"""Checks the players' zip as a player gets it, from its actual bytes:

    check_release.py ZIP UNPACKED_FOLDER VERSION

- the zip is named periodpatch-VERSION-win64.zip and holds periodpatch.exe
  and ReadMe.txt, in one folder named like the zip;
- periodpatch.exe is a stripped console program of at most 1.25 MiB, whose
  version resource and manifest say what it is and which version;
- ReadMe.txt has Windows line ends and names the version.

Needs Debian's python3-pefile.
"""
import os
import sys
import xml.etree.ElementTree as ElementTree
import zipfile

import pefile

MAX_EXE_SIZE = 1.25 * 1024 * 1024
CONSOLE_SUBSYSTEM = 3  # IMAGE_SUBSYSTEM_WINDOWS_CUI
MANIFEST_RESOURCE_TYPE = 24  # RT_MANIFEST
MANIFEST_RESOURCE_ID = 1  # the one Windows reads when it starts a program
WINDOWS_10_AND_11 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"
ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPATIBILITY = "{urn:schemas-microsoft-com:compatibility.v1}"

failures = []


def check(condition, what):
    print(("ok:     " if condition else "FAILED: ") + what)
    if not condition:
        failures.append(what)


def check_zip(path, version):
    name = f"periodpatch-{version}-win64"
    check(os.path.basename(path) == name + ".zip",
          f"the zip is named {name}.zip ({os.path.basename(path)})")
    with zipfile.ZipFile(path) as archive:
        files = sorted(entry.filename for entry in archive.infolist()
                       if not entry.is_dir())
    check(files == [f"{name}/ReadMe.txt", f"{name}/periodpatch.exe"],
          f"the zip holds {name}/periodpatch.exe and {name}/ReadMe.txt "
          f"and nothing else ({files})")


def string_resource(exe):
    strings = {}
    for info in getattr(exe, "FileInfo", []):
        for entry in info:
            for table in getattr(entry, "StringTable", []):
                for key, value in table.entries.items():
                    strings[key.decode()] = value.decode()
    return strings


def manifest_of(exe):
    if not hasattr(exe, "DIRECTORY_ENTRY_RESOURCE"):
        return None
    for kind in exe.DIRECTORY_ENTRY_RESOURCE.entries:
        if kind.id != MANIFEST_RESOURCE_TYPE:
            continue
        for resource in kind.directory.entries:
            if resource.id != MANIFEST_RESOURCE_ID:
                continue
            for language in resource.directory.entries:
                data = language.data.struct
                return exe.get_data(data.OffsetToData, data.Size)
    return None


def check_exe(path, version):
    size = os.path.getsize(path)
    check(size <= MAX_EXE_SIZE,
          f"periodpatch.exe is at most 1.25 MiB ({size} bytes)")
    exe = pefile.PE(path)
    check(exe.OPTIONAL_HEADER.Subsystem == CONSOLE_SUBSYSTEM,
          "periodpatch.exe is a console program")
    check(exe.FILE_HEADER.NumberOfSymbols == 0 and
          exe.FILE_HEADER.PointerToSymbolTable == 0,
          "periodpatch.exe is stripped of symbols")

    strings = string_resource(exe)
    description = strings.get("FileDescription", "")
    check(description.startswith("Sets how long a period lasts") and
          "SKATRO" in description,
          f"FileDescription says what the tool does ({description!r})")
    for key, wanted in [("ProductName", "periodpatch"),
                        ("FileVersion", version),
                        ("ProductVersion", version),
                        ("OriginalFilename", "periodpatch.exe")]:
        check(strings.get(key) == wanted,
              f"{key} is {wanted!r} ({strings.get(key)!r})")
    major, minor, patch = (int(part) for part in version.split("."))
    fixed = exe.VS_FIXEDFILEINFO[0] if hasattr(exe, "VS_FIXEDFILEINFO") else None
    numbers = None if fixed is None else (
        fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF,
        fixed.FileVersionLS >> 16, fixed.FileVersionLS & 0xFFFF)
    check(numbers == (major, minor, patch, 0),
          f"the numeric file version is {version}.0 ({numbers})")

    manifest = manifest_of(exe)
    check(manifest is not None, "periodpatch.exe carries a manifest")
    if manifest is None:
        return
    root = ElementTree.fromstring(manifest)
    levels = [element.get("level") for element in
              root.iter(ASM_V3 + "requestedExecutionLevel")]
    check(levels == ["asInvoker"],
          f"the manifest asks to run as the invoker ({levels})")
    systems = [element.get("Id") for element in
               root.iter(COMPATIBILITY + "supportedOS")]
    check(WINDOWS_10_AND_11 in systems,
          f"the manifest names Windows 10 and 11 among its systems ({systems})")
    identities = [element.get("version") for element in
                  root.iter(ASM_V1 + "assemblyIdentity")]
    check(identities == [version + ".0"],
          f"the manifest's identity has version {version}.0 ({identities})")


def check_readme(path, version):
    with open(path, "rb") as readme:
        text = readme.read()
    bare_line_feeds = text.count(b"\n") - text.count(b"\r\n")
    bare_returns = text.count(b"\r") - text.count(b"\r\n")
    check(text.endswith(b"\r\n") and bare_line_feeds == 0 and bare_returns == 0,
          f"ReadMe.txt ends every line with CR LF ({bare_line_feeds} bare LF, "
          f"{bare_returns} bare CR)")
    check(f"periodpatch {version}".encode() in text and b"@" not in text,
          f"ReadMe.txt names version {version}, with nothing left to fill in")


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: check_release.py ZIP UNPACKED_FOLDER VERSION")
    zip_path, unpacked, version = sys.argv[1:]
    folder = os.path.join(unpacked, f"periodpatch-{version}-win64")
    check_zip(zip_path, version)
    check_exe(os.path.join(folder, "periodpatch.exe"), version)
    check_readme(os.path.join(folder, "ReadMe.txt"), version)
    if failures:
        sys.exit(f"{len(failures)} release checks failed")


if __name__ == "__main__":
    main()
