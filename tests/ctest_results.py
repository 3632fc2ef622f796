#!/usr/bin/env python3
"""Lists the tests of a ctest run, as ctest wrote them with --output-junit:

    ctest_results.py passed RESULTS.xml    the tests that ran and passed, one
                                           a line
    ctest_results.py failed RESULTS.xml    the tests that failed, one a line,
                                           and those that could not run, each
                                           with ctest's reason
    ctest_results.py skipped RESULTS.xml   the tests skipped, each as
                                           "  NAME: REASON"
    ctest_results.py summary PASS STATUS RESULTS.xml
                                           scripts/test.sh's summary of the
                                           pass PASS, whose ctest ended with
                                           STATUS: whether it passed, how
                                           many tests ran, failed and were
                                           skipped, and each failed and
                                           skipped test, or "none"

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


def listed(path):
    """The tests of the results at `path`, each as (name, which, line):
    which is "passed", "failed" or "skipped", and line what the lists of
    that kind show of it."""
    try:
        cases = list(ElementTree.parse(path).getroot().iter("testcase"))
    except (OSError, ElementTree.ParseError) as error:
        sys.exit(f"ctest_results.py: cannot read {path}: {error}")
    tests = []
    for case in cases:
        name = case.get("name")
        not_run = case.find("skipped")
        why = "" if not_run is None else not_run.get("message", "")
        if case.get("status") == "run" and not_run is None:
            tests.append((name, "passed", name))
        elif case.get("status") == "fail":
            tests.append((name, "failed", name))
        elif not why.startswith("SKIP_"):
            tests.append((name, "failed", f"{name} (not run: {why})"))
        else:
            tests.append((name, "skipped", f"  {name}: {reason(case.findtext('system-out') or '')}"))
    return tests


def summary(which, status, tests):
    """What scripts/test.sh says of the pass `which`."""
    failed = [line for _, kind, line in tests if kind == "failed"]
    skipped = [line for _, kind, line in tests if kind == "skipped"]
    counts = f"{len(tests)} tests, {len(failed)} failed, {len(skipped)} skipped"
    if status == "0" and not failed:
        print(f"The {which} pass passed: {counts}.")
    else:
        print(f"The {which} pass failed, ctest ending with {status}: {counts}.")
    print(f"Failed tests of the {which} pass:" + ("" if failed else " none"))
    for line in failed:
        print(f"  {line}")
    print(f"Skipped tests of the {which} pass, and why:" + ("" if skipped else " none"))
    for line in skipped:
        print(line)


def main():
    if sys.argv[1:2] == ["summary"] and len(sys.argv) == 5:
        summary(sys.argv[2], sys.argv[3], listed(sys.argv[4]))
        return
    if len(sys.argv) != 3 or sys.argv[1] not in ("passed", "failed", "skipped"):
        sys.exit("usage: ctest_results.py passed|failed|skipped RESULTS.xml"
                 " | summary PASS STATUS RESULTS.xml")
    for _, kind, line in listed(sys.argv[2]):
        if kind == sys.argv[1]:
            print(line)


if __name__ == "__main__":
    main()
