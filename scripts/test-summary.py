#!/usr/bin/python3
"""Sum up a ctest run for scripts/test.sh.

    test-summary.py TESTS.json CTEST.log

TESTS.json is `ctest --show-only=json-v1`, CTEST.log what ctest printed. Prints
per area (the test program, from its label, or the first part of the test's
name) how many tests passed, failed and were skipped, the failures by name,
the slowest tests, and one closing line "tests: N passed, N failed[, N
skipped]". Exit status 0.
"""
import json
import re
import sys
from collections import OrderedDict

RESULT = re.compile(r"^\s*\d+/\d+ Test\s+#\d+: (.+?) \.+\s*(\**)([A-Z].*?)\s+([0-9.]+) sec\s*$")


def area_of(test, labels):
    for name in labels.get(test, []):
        return name
    return test.split(".")[0].split("/")[0]


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1]) as f:
        listing = json.load(f)
    labels = {}
    for t in listing.get("tests", []):
        for p in t.get("properties", []):
            if p.get("name") == "LABELS":
                labels[t["name"]] = p.get("value", [])
    results = []  # (test, outcome, seconds)
    with open(argv[2], errors="replace") as f:
        for line in f:
            m = RESULT.match(line)
            if not m:
                continue
            test, stars, word, secs = m.group(1), m.group(2), m.group(3).strip(), float(m.group(4))
            if word == "Passed":
                outcome = "passed"
            elif word.startswith("Skipped") or word == "Not Run (Disabled)":
                outcome = "skipped"
            else:
                outcome = "failed (%s)" % word.lower()
            results.append((test, outcome, secs))

    areas = OrderedDict()
    for test, outcome, secs in sorted(results, key=lambda r: area_of(r[0], labels)):
        a = areas.setdefault(area_of(test, labels), {"passed": 0, "failed": 0, "skipped": 0, "time": 0.0})
        a[outcome.split()[0]] += 1
        a["time"] += secs
    width = max([len(a) for a in areas] + [4])
    print("%-*s %7s %7s %7s %9s" % (width, "area", "passed", "failed", "skipped", "seconds"))
    for name, a in areas.items():
        print("%-*s %7d %7s %7s %9.1f" % (width, name, a["passed"], a["failed"] or "", a["skipped"] or "", a["time"]))
    slow = sorted(results, key=lambda r: -r[2])[:5]
    if slow:
        print("slowest:")
        for test, _, secs in slow:
            print("  %6.1f s  %s" % (secs, test))
    failed = [r for r in results if r[1].startswith("failed")]
    for test, outcome, secs in failed:
        print("FAILED: %s, %s after %.1f s" % (test, outcome[7:].strip("()"), secs))
    skipped = sum(1 for r in results if r[1] == "skipped")
    passed = sum(1 for r in results if r[1] == "passed")
    print("tests: %d passed, %d failed%s" % (passed, len(failed), ", %d skipped" % skipped if skipped else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
