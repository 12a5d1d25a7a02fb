#!/usr/bin/python3
"""scripts/mat-from-rows.py on files written the earlier system's way (rows one
after another) and today's way (column after column).

    mat_from_rows_test.py SOURCE_DIR
"""
import os
import struct
import subprocess
import sys
import tempfile
import unittest

import numpy as np
import scipy.io

SCRIPT = None


def write_rows(path, name, a, fmt="f", precision=1):
    """A level 4 matrix record with the elements row after row, as the earlier writers stored them."""
    rows, cols = a.shape
    with open(path, "ab") as f:
        f.write(struct.pack("<5i", precision * 10, rows, cols, 0, len(name) + 1))
        f.write(name.encode() + b"\0")
        f.write(struct.pack("<%d%s" % (rows * cols, fmt), *a.reshape(-1)))


def recording(rows):
    """Rows of a recording: time, three angles, three torques."""
    t = 0.001 * np.arange(1, rows + 1)
    a = np.column_stack([t] + [np.sin(t * (k + 1)) for k in range(3)] + [np.cos(t * (k + 2)) for k in range(3)])
    return a.astype(np.float32)


def run(*args):
    return subprocess.run([sys.executable, SCRIPT] + list(args), capture_output=True, text=True)


class MatFromRows(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.old = os.path.join(self.dir.name, "old.mat")
        self.new = os.path.join(self.dir.name, "new.mat")

    def tearDown(self):
        self.dir.cleanup()

    def test_a_file_written_row_after_row_loads_with_sample_i_in_row_i(self):
        a = recording(50)
        write_rows(self.old, "A", a)
        # As it stands, the old file loads scrambled.
        self.assertFalse(np.array_equal(scipy.io.loadmat(self.old)["A"], a))
        r = run(self.old, self.new)
        self.assertEqual(r.returncode, 0, r.stderr)
        got = scipy.io.loadmat(self.new)["A"]
        self.assertEqual(got.dtype, np.float32)
        np.testing.assert_array_equal(got, a)

    def test_every_matrix_of_the_file_is_rewritten_with_its_name_and_type(self):
        a = recording(8)
        b = np.arange(12, dtype=np.float64).reshape(3, 4)
        write_rows(self.old, "A", a)
        write_rows(self.old, "gains", b, fmt="d", precision=0)
        r = run(self.old, self.new)
        self.assertEqual(r.returncode, 0, r.stderr)
        got = scipy.io.loadmat(self.new)
        np.testing.assert_array_equal(got["A"], a)
        np.testing.assert_array_equal(got["gains"], b)
        self.assertEqual(got["gains"].dtype, np.float64)

    def test_a_file_in_todays_layout_is_refused_unless_forced(self):
        scipy.io.savemat(self.old, {"A": recording(20)}, format="4")
        r = run(self.old, self.new)
        self.assertEqual(r.returncode, 1)
        self.assertIn("today's layout", r.stderr)
        self.assertFalse(os.path.exists(self.new))
        self.assertEqual(run(self.old, self.new, "--force").returncode, 0)
        self.assertTrue(os.path.exists(self.new))

    def test_a_malformed_or_missing_file_is_reported_and_nothing_written(self):
        write_rows(self.old, "A", recording(10))
        with open(self.old, "r+b") as f:
            f.truncate(100)
        for path in (self.old, os.path.join(self.dir.name, "absent.mat")):
            r = run(path, self.new)
            self.assertEqual(r.returncode, 1, path)
            self.assertIn("mat-from-rows: ", r.stderr)
            self.assertFalse(os.path.exists(self.new))
        self.assertEqual(run(self.old).returncode, 2)


if __name__ == "__main__":
    SCRIPT = os.path.join(sys.argv.pop(1), "scripts", "mat-from-rows.py")
    unittest.main()
