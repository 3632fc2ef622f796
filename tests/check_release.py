#!/usr/bin/python3
"""Checks a release archive as a player or a packager gets it, from its
actual bytes:

    check_release.py windows ZIP UNPACKED_FOLDER VERSION DATE SOURCE_DIR
    check_release.py linux TGZ UNPACKED_FOLDER VERSION DATE SOURCE_DIR

Both: the archive is named periodpatch-VERSION-windows.zip or
periodpatch-VERSION-linux-PROCESSOR.tar.gz, and so do its facts,
ARCHIVE.facts beside it, of the format periodpatch-facts 1, which also
name the version and the source archive; it holds the program, the
players' read-me, the scripts that keep a copy of the game's file and put
it back, LICENSE.txt and THIRD-PARTY-NOTICES.txt, and nothing else, in one
folder named like the archive; every file in it is dated
DATE (seconds since 1970, UTC; in a zip, to the two seconds it keeps);
the read-me names the version;
each script is its source's, with the archive's line ends; LICENSE.txt is
the project's LICENSE. The notices name the libraries that
this machine's toolchain links into the program, each with its Debian
package's versions as dpkg-query tells them, and hold in full the license
texts from this machine's files that those libraries ask to be passed on.

- windows: periodpatch.exe is a stripped 32-bit (i686) console program of
  at most 1.25 MiB, whose version resource and manifest say what it is,
  which version and whose copyright; the texts have Windows line ends. It
  runs on Windows XP, as far as can be told without one: its console
  subsystem version is at most 5.01; it imports from KERNEL32 and msvcrt
  only; each KERNEL32 function it imports is one that MinGW-w64's headers
  still declare for Windows XP (_WIN32_WINNT=0x0501), unless they declare
  it for no Windows at all; and its msvcrt functions are the listed ones,
  each of which XP's msvcrt.dll has. The compiler builds for the Pentium
  Pro unless given -march, and ReadMe.txt names that processor. Needs
  Debian's python3-pefile.
- linux: periodpatch is an executable of at most 2 MiB, statically linked
  (no program interpreter, no needed libraries) and stripped, as readelf
  shows; the texts have Linux line ends. The facts name the GNU C
  Library's source package and version that dpkg-query tells, and the
  notices name each file that the facts promise beside the archive, the
  command that fetches the library's source, and how to link the program
  again; they name the file of SOURCE_DIR that builds the program, which
  holds the command that the facts and notices give.
"""
import os
import re
import stat
import subprocess
import sys
import tarfile
import time
import xml.etree.ElementTree as ElementTree
import zipfile

MIB = 1024 * 1024
I386 = 0x14C  # IMAGE_FILE_MACHINE_I386
PE32 = 0x10B  # the optional header of a 32-bit program
DYNAMIC_BASE = 0x40  # IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE
NX_COMPAT = 0x100  # IMAGE_DLLCHARACTERISTICS_NX_COMPAT
WINDOWS_XP = (5, 1)
# The DLLs that periodpatch.exe may import: Windows XP ships both.
XP_DLLS = {"kernel32.dll", "msvcrt.dll"}
# The msvcrt.dll functions that periodpatch.exe imports, each checked
# against the msvcrt.dll of Windows XP. MinGW-w64's headers declare them
# whatever Windows is targeted, so they cannot tell: a function that
# appears here must first be checked against XP's msvcrt.dll by hand.
XP_MSVCRT_FUNCTIONS = {
    "__getmainargs", "__initenv", "__mb_cur_max", "__p__acmdln",
    "__p__commode", "__p__fmode", "__set_app_type", "__setusermatherr",
    "_amsg_exit", "_cexit", "_close", "_errno", "_fdopen", "_filelengthi64",
    "_fileno", "_fstat64", "_initterm", "_iob", "_lseeki64", "_onexit",
    "_read", "_wfopen", "_write", "abort", "atoi", "calloc", "exit",
    "fclose", "ferror", "fflush", "fgetpos", "fopen", "fprintf", "fputc",
    "fputs", "fread", "free", "fsetpos", "fwrite", "getc", "getwc",
    "iswctype", "localeconv", "malloc", "memchr", "memcmp", "memcpy",
    "memmove", "memset", "putc", "putwc", "realloc", "setlocale", "setvbuf",
    "signal", "strchr", "strcmp", "strcoll", "strerror", "strftime",
    "strlen", "strncmp", "strxfrm", "towlower", "towupper", "ungetc",
    "ungetwc", "vfprintf", "wcscoll", "wcsftime", "wcslen", "wcsxfrm",
}
WINDOWS_C_COMPILER = "i686-w64-mingw32-gcc-win32"
# The processor the Windows program is built for, as GCC names it, and as
# ReadMe.txt names it to players.
WINDOWS_ARCH = "pentiumpro"
WINDOWS_PROCESSOR = b"Pentium Pro"
# The systems the manifest names: Windows Vista, 7, 8, 8.1, and 10 and 11.
SUPPORTED_SYSTEMS = {
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}",
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",
}
MAX_EXE_SIZE = 1.25 * MIB
MAX_LINUX_SIZE = 2 * MIB
CONSOLE_SUBSYSTEM = 3  # IMAGE_SUBSYSTEM_WINDOWS_CUI
MANIFEST_RESOURCE_TYPE = 24  # RT_MANIFEST
MANIFEST_RESOURCE_ID = 1  # the one Windows reads when it starts a program
ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPATIBILITY = "{urn:schemas-microsoft-com:compatibility.v1}"

failures = []


def check(condition, what):
    print(("ok:     " if condition else "FAILED: ") + what)
    if not condition:
        failures.append(what)


def shown(date):
    return time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(date))


def zip_entries(path, date):
    """Each file's name and date, and the date DATE as the archive can hold
    it: a zip stores the date as it reads on a clock, to two seconds
    (rounded down), and the release writes it in UTC."""
    with zipfile.ZipFile(path) as archive:
        return ({entry.filename: time.strftime(
                    "%Y-%m-%d %H:%M:%S", tuple(entry.date_time) + (0, 0, -1))
                 for entry in archive.infolist() if not entry.is_dir()},
                shown(date - date % 2))


def tar_entries(path, date):
    """Each file's name and date, and DATE, which a tar holds to the
    second."""
    with tarfile.open(path) as archive:
        return ({entry.name: shown(entry.mtime)
                 for entry in archive.getmembers() if not entry.isdir()},
                shown(date))


def folder_of(name):
    """The one folder in an archive is named like the archive."""
    return name.removesuffix(".zip").removesuffix(".tar.gz")


def check_archive(name, entries, files, dated):
    folder = folder_of(name)
    wanted = sorted(f"{folder}/{file}" for file in files)
    check(sorted(entries) == wanted,
          f"it holds {wanted} and nothing else ({sorted(entries)})")
    check(all(value == dated for value in entries.values()),
          f"every file in it is dated {dated} UTC ({entries})")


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


def undeclared(functions, defines):
    """The functions of `functions` that MinGW-w64's windows.h does not
    declare, compiled with `defines`: a file names each, with implicit
    declarations made errors, and the compiler names those it lacks."""
    source = "#include <windows.h>\n" + "".join(
        f"void *name_{name}(void) {{ return (void *)&{name}; }}\n"
        for name in sorted(functions))
    ran = subprocess.run([WINDOWS_C_COMPILER, "-fsyntax-only", "-x", "c",
                          "-Werror=implicit-function-declaration", *defines, "-"],
                         input=source, capture_output=True, text=True,
                         env=dict(os.environ, LC_ALL="C"), check=False)
    named = set(re.findall(r"'(\w+)' undeclared", ran.stderr))
    return named & set(functions)


def check_runs_on_xp(exe):
    """What Windows XP needs of a program, read from its bytes."""
    header = exe.OPTIONAL_HEADER
    check(exe.FILE_HEADER.Machine == I386 and header.Magic == PE32,
          "periodpatch.exe is a 32-bit x86 program "
          f"(machine {exe.FILE_HEADER.Machine:#x}, PE magic {header.Magic:#x})")
    subsystem = (header.MajorSubsystemVersion, header.MinorSubsystemVersion)
    check(subsystem <= WINDOWS_XP,
          f"its console subsystem version is at most 5.01 ({subsystem})")
    flags = header.DllCharacteristics
    check(flags & DYNAMIC_BASE and flags & NX_COMPAT,
          f"it is marked DYNAMIC_BASE and NX_COMPAT ({flags:#x})")
    imports = {entry.dll.decode().lower(): {item.name.decode() for item in entry.imports}
               for entry in getattr(exe, "DIRECTORY_ENTRY_IMPORT", [])}
    check(imports and set(imports) <= XP_DLLS,
          f"it imports from {sorted(XP_DLLS)} only ({sorted(imports)})")
    kernel32 = imports.get("kernel32.dll", set())
    xp = {"-D_WIN32_WINNT=0x0501", "-DWINVER=0x0501"}
    anywhere = undeclared(kernel32, [])
    newer = undeclared(kernel32, sorted(xp)) - anywhere
    check(kernel32 and not newer,
          f"each of its {len(kernel32)} KERNEL32 functions is declared for "
          f"Windows XP" + (f": not {sorted(newer)}" if newer else "")
          + (f" (not judged, declared for no Windows: {sorted(anywhere)})"
             if anywhere else ""))
    # The releases pass the compiler no -march: the program is built for
    # its default, which ReadMe.txt names (CMOV, from the Pentium Pro on).
    targets = run(WINDOWS_C_COMPILER, "-Q", "--help=target")
    arch = re.search(r"^\s*-march=\s*(\S+)", targets, re.M)
    check(arch is not None and arch.group(1) == WINDOWS_ARCH,
          f"{WINDOWS_C_COMPILER} builds for the {WINDOWS_ARCH} unless given "
          f"-march ({arch.group(1) if arch else 'no -march'})")
    msvcrt = imports.get("msvcrt.dll", set())
    check(msvcrt == XP_MSVCRT_FUNCTIONS,
          "its msvcrt functions are the listed ones, found in XP's msvcrt.dll"
          + (f": new {sorted(msvcrt - XP_MSVCRT_FUNCTIONS)}"
             if msvcrt - XP_MSVCRT_FUNCTIONS else "")
          + (f": gone {sorted(XP_MSVCRT_FUNCTIONS - msvcrt)}"
             if XP_MSVCRT_FUNCTIONS - msvcrt else ""))
    print(f"        its imports: KERNEL32 {sorted(kernel32)}; msvcrt {sorted(msvcrt)}")


def check_exe(path, version, copyright_line):
    size = os.path.getsize(path)
    check(size <= MAX_EXE_SIZE,
          f"periodpatch.exe is at most 1.25 MiB ({size} bytes)")
    import pefile  # pylint: disable=import-outside-toplevel
    exe = pefile.PE(path)
    check(exe.OPTIONAL_HEADER.Subsystem == CONSOLE_SUBSYSTEM,
          "periodpatch.exe is a console program")
    check_runs_on_xp(exe)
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
                        ("LegalCopyright", copyright_line),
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
    check(set(systems) == SUPPORTED_SYSTEMS,
          f"the manifest names Windows Vista to 11 as its systems ({systems})")
    identities = [element.get("version") for element in
                  root.iter(ASM_V1 + "assemblyIdentity")]
    check(identities == [version + ".0"],
          f"the manifest's identity has version {version}.0 ({identities})")


def check_linux_program(path, _version, _copyright_line):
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


def read(path):
    with open(path, "rb") as file:
        return file.read()


def check_line_ends(path, text, line_end):
    # With every wanted line end taken out, no CR or LF may be left.
    rest = text.replace(line_end, b"")
    stray = rest.count(b"\r") + rest.count(b"\n")
    check(text.endswith(line_end) and stray == 0,
          f"{os.path.basename(path)} ends every line with {line_end!r} "
          f"({stray} stray CR or LF)")


def check_readme(path, version, line_end, names):
    """`names`: what else the read-me must name, each with what it is."""
    text = read(path)
    check_line_ends(path, text, line_end)
    for words, what in names:
        check(words in text.replace(line_end, b" "),
              f"{os.path.basename(path)} names {what} ({words.decode()})")
    check(f"periodpatch {version}".encode() in text and b"@" not in text,
          f"{os.path.basename(path)} names version {version}, "
          "with nothing left to fill in")


def check_scripts(folder, names, source, line_end, source_dir):
    """Each script of `names` is packaging/`source`, with `line_end`, and
    anyone may run it."""
    text = read(os.path.join(source_dir, "packaging", source))
    for name in names:
        path = os.path.join(folder, name)
        check(read(path).replace(line_end, b"\n") == text and
              (line_end == b"\n" or b"\r\n" in read(path)),
              f"{name} is packaging/{source}, with its line ends")
        check(os.stat(path).st_mode & 0o111 == 0o111, f"anyone may run {name}")


def check_license(path, line_end, source_dir):
    text = read(path)
    check_line_ends(path, text, line_end)
    license_text = read(os.path.join(source_dir, "LICENSE"))
    check(text.replace(line_end, b"\n") == license_text,
          "LICENSE.txt is the project's LICENSE")
    check(license_text.startswith(b"MIT License\n"), "the license is MIT's")


def run(*command):
    return subprocess.run(command, check=True, capture_output=True,
                          text=True).stdout.strip()


def owner(path):
    """The Debian package that holds the file at `path`. With /lib a link
    to /usr/lib, dpkg may know a file by either name."""
    real = os.path.realpath(path)
    for name in [path, real, real.removeprefix("/usr"), "/usr" + path]:
        found = subprocess.run(["dpkg", "-S", name], capture_output=True, text=True)
        if found.returncode == 0:
            return found.stdout.split(":")[0]
    raise LookupError(f"no Debian package holds {path}")


def debian_package(compiler, file):
    """The Debian package that holds the toolchain's `file`: its name, its
    version, the upstream version in it, its source package and that
    package's version."""
    path = os.path.realpath(run(compiler, f"-print-file-name={file}"))
    package = owner(path)
    version, source, source_version = sorted(set(run(
        "dpkg-query", "-W", "-f=${Version}|${source:Package}|${source:Version}\n",
        package).split()))[0].split("|")
    upstream = version.split(":")[-1].rsplit("-", 1)[0]
    return package, version, upstream, source, source_version


def gcc_exception(copyright_file):
    """The GCC Runtime Library Exception, whole, as GCC's copyright file
    gives it."""
    text = read(copyright_file)
    start = text.index(b"\nGCC RUNTIME LIBRARY EXCEPTION\n") + 1
    last = b"requirements of the license of GCC.\n"
    return text[start:text.index(last, start) + len(last)]


def listed_libraries(notices):
    """Each library the notices list, with the lines that tell of it."""
    start = notices.index("Libraries linked into")
    listing = notices[start:notices.index("\n\n\n", start)]
    libraries = {}
    for entry in listing.split("\n\n")[1:]:
        name, *lines = entry.split("\n")
        libraries[name] = [line.strip() for line in lines]
    return libraries


# The libraries each program is linked with: the name the notices give
# each, a file of it that the link takes, and whether its Debian package's
# copyright file is passed on whole. Every library from GCC also asks for
# the GCC Runtime Library Exception and the GPL 3.
LIBRARIES = {
    "windows": ("i686-w64-mingw32-g++-win32", [
        ("MinGW-w64 runtime", "crt2.o", True),
        ("libstdc++, the GNU C++ library (part of GCC)", "libstdc++.a", False),
        ("libgcc, GCC's low-level runtime library (part of GCC)", "libgcc.a", False),
    ]),
    "linux": ("g++", [
        ("GNU C Library (glibc)", "libc.a", True),
        ("libstdc++, the GNU C++ library (part of GCC)", "libstdc++.a", False),
        ("libgcc, GCC's low-level runtime library (part of GCC)", "libgcc.a", False),
    ]),
}


def read_facts(path):
    """A release's facts, the "Key: value" lines its build writes: each
    key with the list of its values."""
    facts = {}
    for line in read(path).decode().splitlines():
        key, _, value = line.partition(": ")
        facts.setdefault(key, []).append(value)
    return facts


def fact(facts, key):
    return facts.get(key, [""])[0]


def check_relinking(text, facts, source, source_version, source_dir):
    """What the Linux notices tell a user who would link the program again
    with another build of the GNU C Library: where its source is, the files
    that the release promises beside the archive (tests/check_rebuild.sh
    checks that they are published); the file of periodpatch's source that
    builds the program, and its command, which that file holds; and the
    commands that link it again, as tests/check_notices.sh runs them. The
    facts name each, and the notices must say it."""
    check((fact(facts, "Glibc-Source-Package"), fact(facts, "Glibc-Source-Version"))
          == (source, source_version),
          f"the facts name the GNU C Library's source package {source} "
          f"{source_version} ({fact(facts, 'Glibc-Source-Package')} "
          f"{fact(facts, 'Glibc-Source-Version')})")
    deb = f"glibc-source_{source_version.split(':', 1)[-1]}_all.deb"
    promised = facts.get("Promised", [])
    check(sorted(promised) == sorted([fact(facts, "Source-Archive"), deb])
          and fact(facts, "Glibc-Source-Deb") == deb,
          f"the facts promise the source archive and {deb} ({promised})")
    for name in promised:
        check(name in text, f"the notices name {name}, which they promise")
    line = f"apt-get source {source}={source_version}"
    check(line in text, f"the notices tell how to get the GNU C Library's source: {line!r}")
    path, command = fact(facts, "Build-Script"), fact(facts, "Build-Command")
    builder = os.path.join(source_dir, path)
    lines = read(builder).decode().splitlines() if path and os.path.isfile(builder) else []
    check(path in text and command in text and command and
          command in (line.strip() for line in lines),
          f"the notices name the file that builds the program, and {path} "
          f"holds the command they quote: {command!r}")
    for key in ["Relink-Configure", "Relink-Build", "Relink-Program"]:
        check(fact(facts, key) and fact(facts, key) in text,
              f"the notices tell how to link again: {fact(facts, key)!r}")


def check_notices(path, kind, line_end, source_dir, facts):
    raw = read(path)
    check_line_ends(path, raw, line_end)
    notices = raw.replace(line_end, b"\n")
    text = notices.decode()
    compiler, libraries = LIBRARIES[kind]
    listed = listed_libraries(text)
    check(sorted(listed) == sorted(name for name, _, _ in libraries),
          f"the notices name {[name for name, _, _ in libraries]} "
          f"({list(listed)})")
    wanted = {"/usr/share/common-licenses/GPL-3": "the GPL 3"}
    for name, file, whole in libraries:
        package, version, upstream, source, source_version = \
            debian_package(compiler, file)
        lines = listed.get(name, [])
        missing = [line for line in
                   [f"Version:     {upstream}",
                    f"Built from:  Debian's source package {source}, "
                    f"version {source_version}",
                    f"(binary package {package} {version})"]
                   if line not in lines]
        check(not missing, f"{name} is listed as version {upstream}, from "
              f"{source} {source_version} ({package} {version})"
              + (f": {missing} not among {lines}" if missing else ""))
        linked = [line for line in lines if line.startswith("Linked from:")]
        check(linked and file in linked[0].split(),
              f"{name} is linked from {file} ({linked})")
        copyright_file = f"/usr/share/doc/{package}/copyright"
        if whole:
            wanted[copyright_file] = f"{name}'s copyright file"
        else:
            exception = gcc_exception(copyright_file)
            check(exception in notices,
                  f"the notices hold the GCC Runtime Library Exception "
                  f"({len(exception)} bytes) from {copyright_file}")
        if kind == "linux" and file == "libc.a":
            wanted["/usr/share/common-licenses/LGPL-2.1"] = "the LGPL 2.1"
            check_relinking(text, facts, source, source_version, source_dir)
    for file, what in wanted.items():
        check(read(file) in notices,
              f"the notices hold {what}, in full, from {file}")


# Each release: its archive's name, as a regular expression of the
# version, how to read its entries, its program and how to check it, its
# read-me, that read-me's line end, what else the read-me must name, and
# its scripts with the file of packaging/ they are.
RELEASES = {
    "windows": (r"periodpatch-{}-windows\.zip", zip_entries,
                "periodpatch.exe", check_exe, "ReadMe.txt", b"\r\n",
                [(WINDOWS_PROCESSOR, "the processor the program needs")],
                ["keep-copy.cmd", "put-back.cmd"], "copies.cmd"),
    "linux": (r"periodpatch-{}-linux-[a-z0-9_]+\.tar\.gz", tar_entries,
              "periodpatch", check_linux_program, "README.txt", b"\n", [],
              ["keep-copy", "put-back"], "copies.sh"),
}


def main():
    if len(sys.argv) != 7 or sys.argv[1] not in RELEASES:
        sys.exit("usage: check_release.py windows|linux ARCHIVE UNPACKED_FOLDER "
                 "VERSION DATE SOURCE_DIR")
    kind, archive, unpacked, version, date, source_dir = sys.argv[1:]
    (pattern, entries_of, program, check_program, readme, line_end, names, scripts,
     script_source) = RELEASES[kind]
    name = os.path.basename(archive)
    pattern = pattern.format(re.escape(version))
    check(re.fullmatch(pattern, name) is not None,
          f"the archive is named as {pattern} ({name})")
    facts = read_facts(archive + ".facts")
    check((fact(facts, "Format"), fact(facts, "Archive"), fact(facts, "Version"),
           fact(facts, "Source-Archive"))
          == ("periodpatch-facts 1", name, version, f"periodpatch-{version}-source.tar.gz"),
          f"the facts, of the format periodpatch-facts 1, name the archive {name}, "
          f"version {version} and its source archive ({facts})")
    entries, dated = entries_of(archive, int(date))
    check_archive(name, entries,
                  [program, readme, *scripts, "LICENSE.txt", "THIRD-PARTY-NOTICES.txt"], dated)
    folder = os.path.join(unpacked, folder_of(name))
    # The copyright line is LICENSE's own, which the version resource
    # shows too.
    copyright_line = next((line for line in read(
        os.path.join(source_dir, "LICENSE")).decode().splitlines()
                           if line.startswith("Copyright ")), None)
    check(copyright_line is not None, f"LICENSE has a copyright line ({copyright_line!r})")
    check_program(os.path.join(folder, program), version, copyright_line)
    check_readme(os.path.join(folder, readme), version, line_end, names)
    check_scripts(folder, scripts, script_source, line_end, source_dir)
    check_license(os.path.join(folder, "LICENSE.txt"), line_end, source_dir)
    check_notices(os.path.join(folder, "THIRD-PARTY-NOTICES.txt"), kind, line_end,
                  source_dir, facts)
    if failures:
        sys.exit(f"{len(failures)} release checks failed")


if __name__ == "__main__":
    main()
