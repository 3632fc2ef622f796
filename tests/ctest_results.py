#!/usr/bin/env python3
"""Lists the tests of a ctest run, as ctest wrote them with --output-junit:

    ctest_results.py passed RESULTS.xml    the tests that ran and passed, one
                                           a line
    ctest_results.py failed RESULTS.xml    the tests that failed, one a line,
                                           and those that could not run, each
                                           with ctest's reason
    ctest_results.py skipped RESULTS.xml   the tests skipped, each as
                                           "  NAME: REASON"

A test is skipped when ctest marks it so, by its skip return code or its
skip expression (a "skipped" element whose message begins "SKIP_"); any
other test that did not run, as one whose fixture failed, failed. A
skipped GoogleTest test's reason is what it printed after its "Skipped"
line, up to GoogleTest's "[  SKIPPED ]"; any other test's is all it
printed. Ends with 1, saying why, when the results cannot be read."""
import sys
import xml.etree.ElementTree as ElementTree


def reason(output):
    lines = output.splitlines()
    for at, line in enumerate(lines):
        if line.endswith(": Skipped"):
            said = []
            for rest in lines[at + 1:]:
                if rest.startswith("[  SKIPPED ]"):
                    break
                said.append(rest)
            return " ".join(part for part in said if part)
    return " ".join(line for line in lines if line)


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("passed", "failed", "skipped"):
        sys.exit("usage: ctest_results.py passed|failed|skipped RESULTS.xml")
    which, path = sys.argv[1:]
    try:
        cases = ElementTree.parse(path).getroot().iter("testcase")
    except (OSError, ElementTree.ParseError) as error:
        sys.exit(f"ctest_results.py: cannot read {path}: {error}")
    for case in cases:
        name = case.get("name")
        not_run = case.find("skipped")
        why = "" if not_run is None else not_run.get("message", "")
        if which == "passed" and case.get("status") == "run" and not_run is None:
            print(name)
        elif which == "failed" and case.get("status") == "fail":
            print(name)
        elif which == "failed" and not_run is not None and not why.startswith("SKIP_"):
            print(f"{name} (not run: {why})")
        elif which == "skipped" and why.startswith("SKIP_"):
            print(f"  {name}: {reason(case.findtext('system-out') or '')}")


if __name__ == "__main__":
    main()
