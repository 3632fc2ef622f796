#!/usr/bin/python3
"""Checks a release archive as a player gets it, from its actual bytes:

    check_release.py windows ZIP UNPACKED_FOLDER VERSION DATE
    check_release.py linux TGZ UNPACKED_FOLDER VERSION DATE

Both: the archive is named periodpatch-VERSION-win64.zip or
periodpatch-VERSION-linux-x86_64.tar.gz; it holds the program and the
players' read-me, and nothing else, in one folder named like the archive;
every file in it is dated DATE (seconds since 1970, UTC); the read-me names
the version.

- windows: periodpatch.exe is a stripped console program of at most 1.25
  MiB, whose version resource and manifest say what it is and which
  version; ReadMe.txt has Windows line ends. Needs Debian's python3-pefile.
- linux: periodpatch is an executable of at most 2 MiB, statically linked
  (no program interpreter, no needed libraries) and stripped, as readelf
  shows; README.txt has Linux line ends.
"""
import os
import stat
import subprocess
import sys
import tarfile
import time
import xml.etree.ElementTree as ElementTree
import zipfile

MIB = 1024 * 1024
MAX_EXE_SIZE = 1.25 * MIB
MAX_LINUX_SIZE = 2 * MIB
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


def zip_entries(path):
    """Each file's name and date; a zip stores the date as it reads on a
    clock, to two seconds, and the release writes it in UTC."""
    with zipfile.ZipFile(path) as archive:
        return {entry.filename: time.strftime(
                    "%Y-%m-%d %H:%M:%S", tuple(entry.date_time) + (0, 0, -1))
                for entry in archive.infolist() if not entry.is_dir()}


def tar_entries(path):
    with tarfile.open(path) as archive:
        return {entry.name: time.strftime("%Y-%m-%d %H:%M:%S",
                                          time.gmtime(entry.mtime))
                for entry in archive.getmembers() if not entry.isdir()}


def folder_of(name):
    """The one folder in an archive is named like the archive."""
    return name.removesuffix(".zip").removesuffix(".tar.gz")


def check_archive(path, name, entries, files, date):
    check(os.path.basename(path) == name,
          f"the archive is named {name} ({os.path.basename(path)})")
    folder = folder_of(name)
    wanted = sorted(f"{folder}/{file}" for file in files)
    check(sorted(entries) == wanted,
          f"it holds {wanted} and nothing else ({sorted(entries)})")
    shown = time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(date - date % 2))
    check(all(value == shown for value in entries.values()),
          f"every file in it is dated {shown} UTC ({entries})")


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
    import pefile  # pylint: disable=import-outside-toplevel
    exe = pefile.PE(path)
    check(exe.OPTIONAL_HEADER.Subsystem == CONSOLE_SUBSYSTEM,
          "periodpatch.exe is a console program")
    check(exe.FILE_HEADER.TimeDateStamp == 0,
          "periodpatch.exe carries no link time "
          f"({exe.FILE_HEADER.TimeDateStamp})")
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


def check_linux_program(path, _version):
    size = os.path.getsize(path)
    check(size <= MAX_LINUX_SIZE, f"periodpatch is at most 2 MiB ({size} bytes)")
    check(os.stat(path).st_mode & stat.S_IXUSR != 0, "periodpatch is executable")

    def readelf(option):
        return subprocess.run(["readelf", "-W", option, path], check=True,
                              capture_output=True, text=True).stdout

    check("INTERP" not in readelf("--program-headers"),
          "periodpatch needs no program interpreter (statically linked)")
    needed = [line for line in readelf("--dynamic").splitlines()
              if "(NEEDED)" in line]
    check(not needed, f"periodpatch needs no shared library ({needed})")
    check(".symtab" not in readelf("--section-headers"),
          "periodpatch is stripped of its symbol table")


def check_readme(path, version, line_end):
    with open(path, "rb") as readme:
        text = readme.read()
    name = os.path.basename(path)
    # With every wanted line end taken out, no CR or LF may be left.
    rest = text.replace(line_end, b"")
    stray = rest.count(b"\r") + rest.count(b"\n")
    check(text.endswith(line_end) and stray == 0,
          f"{name} ends every line with {line_end!r} ({stray} stray CR or LF)")
    check(f"periodpatch {version}".encode() in text and b"@" not in text,
          f"{name} names version {version}, with nothing left to fill in")


# Each release: its archive's name, how to read its entries, its program
# and how to check it, its read-me and that read-me's line end.
RELEASES = {
    "windows": ("periodpatch-{}-win64.zip", zip_entries,
                "periodpatch.exe", check_exe, "ReadMe.txt", b"\r\n"),
    "linux": ("periodpatch-{}-linux-x86_64.tar.gz", tar_entries,
              "periodpatch", check_linux_program, "README.txt", b"\n"),
}


def main():
    if len(sys.argv) != 6 or sys.argv[1] not in RELEASES:
        sys.exit("usage: check_release.py windows|linux ARCHIVE UNPACKED_FOLDER "
                 "VERSION DATE")
    kind, archive, unpacked, version, date = sys.argv[1:]
    name, entries_of, program, check_program, readme, line_end = RELEASES[kind]
    name = name.format(version)
    check_archive(archive, name, entries_of(archive), [program, readme], int(date))
    folder = os.path.join(unpacked, folder_of(name))
    check_program(os.path.join(folder, program), version)
    check_readme(os.path.join(folder, readme), version, line_end)
    if failures:
        sys.exit(f"{len(failures)} release checks failed")


if __name__ == "__main__":
    main()
