#!/usr/bin/python3
"""scripts/test-summary.py on a ctest log with every kind of result line.

    test_summary_test.py SOURCE_DIR
"""
import json
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = None

LOG = """\
  1/7 Test   #1: Net.Sends ...................................   Passed    0.01 sec
  2/7 Test   #2: Net.Refuses .................................***Failed    1.50 sec
  3/7 Test   #3: Cases/Friction.Slides/Up  # GetParam() = 1 ...   Passed    2.25 sec
  4/7 Test   #4: armview_browser_test ........................***Skipped   0.00 sec
  5/7 Test   #5: Cases/Friction.Slides/Down  # GetParam() = 2 ...***Timeout 120.02 sec
  6/7 Test   #6: install.consumer ............................***Exception: SegFault  0.20 sec
  7/7 Test   #7: Net.Later ...................................***Not Run (Disabled)   0.00 sec

71% tests passed, 3 tests failed out of 7
"""

LISTING = {"tests": [
    {"name": "Net.Sends", "properties": [{"name": "LABELS", "value": ["network_test"]}]},
    {"name": "Net.Refuses", "properties": [{"name": "LABELS", "value": ["network_test"]}]},
    {"name": "Cases/Friction.Slides/Up  # GetParam() = 1", "properties": [{"name": "LABELS", "value": ["simarm_test"]}]},
    {"name": "Cases/Friction.Slides/Down  # GetParam() = 2",
     "properties": [{"name": "LABELS", "value": ["simarm_test"]}]},
]}


class TestSummary(unittest.TestCase):
    def test_counts_by_area_names_every_failure_and_closes_with_the_totals(self):
        with tempfile.TemporaryDirectory() as d:
            log, listing = os.path.join(d, "log"), os.path.join(d, "list.json")
            with open(log, "w") as f:
                f.write(LOG)
            with open(listing, "w") as f:
                json.dump(LISTING, f)
            r = subprocess.run([sys.executable, SCRIPT, listing, log], capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stdout.splitlines()
        rows = {l.split()[0]: l.split()[1:] for l in lines[1:] if l and not l.startswith((" ", "slowest", "FAILED", "tests"))}
        self.assertEqual(rows["network_test"][:2], ["1", "1"])
        self.assertEqual(rows["simarm_test"][:2], ["1", "1"])
        self.assertIn("armview_browser_test", rows)  # no label: the test's own name
        self.assertIn("install", rows)
        failed = [l for l in lines if l.startswith("FAILED: ")]
        self.assertEqual(len(failed), 3, r.stdout)
        self.assertIn("FAILED: Cases/Friction.Slides/Down  # GetParam() = 2, timeout after 120.0 s", failed)
        self.assertIn("FAILED: install.consumer, exception: segfault after 0.2 s", failed)
        self.assertIn("120.0 s  Cases/Friction.Slides/Down  # GetParam() = 2", [l.strip() for l in lines])
        self.assertEqual(lines[-1], "tests: 2 passed, 3 failed, 2 skipped")


if __name__ == "__main__":
    SCRIPT = os.path.join(sys.argv.pop(1), "scripts", "test-summary.py")
    unittest.main()
