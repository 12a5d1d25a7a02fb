#!/usr/bin/python3
"""Rewrite a MAT-file of the earlier system in the layout of today's.

    mat-from-rows.py OLD NEW [--force]

MAT-files (level 4) store a matrix column after column. The earlier system's
writers stored the rows of "A" one after another instead, so such a file
loads scrambled: row i is not sample i. `gather` and the class library's
writer now store column after column, as the format defines.

This reads every matrix of OLD, takes its elements as rows one after another,
and writes the same matrices, with the same names, types and shapes, column
after column into NEW. OLD is left as it is.

A recording's first column is its time, which grows from row to row. When
that holds for OLD as it stands and not after the rewrite, OLD is already in
today's layout and is refused (status 1) unless --force is given: rewriting
it would scramble it. Status 0 when NEW was written, 1 when not, 2 for a
wrong command line.
"""
import os
import struct
import sys

# Precision digit P of the type word: element format and size.
ELEMENTS = {0: ("d", 8), 1: ("f", 4), 2: ("i", 4), 3: ("h", 2), 4: ("H", 2), 5: ("B", 1)}


class Matrix:
    def __init__(self, typeword, endian, rows, cols, imag, name, real, imaginary):
        self.typeword, self.endian, self.rows, self.cols = typeword, endian, rows, cols
        self.imag, self.name, self.real, self.imaginary = imag, name, real, imaginary


def read_matrices(data):
    matrices = []
    at = 0
    while at < len(data):
        if len(data) - at < 20:
            raise ValueError("%d bytes after the last matrix are no matrix header" % (len(data) - at))
        endian = "<"
        typeword, rows, cols, imag, namelen = struct.unpack_from("<5i", data, at)
        if typeword < 0 or typeword > 9999 or typeword // 1000 not in (0, 1):
            typeword, rows, cols, imag, namelen = struct.unpack_from(">5i", data, at)
            endian = ">"
        m, o, p, t = typeword // 1000, typeword // 100 % 10, typeword // 10 % 10, typeword % 10
        if (m == 0) != (endian == "<") or o != 0 or t != 0 or p not in ELEMENTS:
            raise ValueError("a matrix at byte %d is not a full numeric level 4 matrix (type %d)" % (at, typeword))
        if rows < 0 or cols < 0 or namelen < 1 or imag not in (0, 1):
            raise ValueError("a matrix header at byte %d is malformed" % at)
        at += 20
        name = data[at:at + namelen].split(b"\0", 1)[0]
        at += namelen
        fmt, size = ELEMENTS[p]
        n = rows * cols
        parts = []
        for _ in range(1 + imag):
            if len(data) - at < n * size:
                raise ValueError("matrix %s is cut short" % name.decode("latin-1"))
            parts.append(list(struct.unpack_from("%s%d%s" % (endian, n, fmt), data, at)))
            at += n * size
        matrices.append(Matrix(typeword, endian, rows, cols, imag, name, parts[0], parts[1] if imag else None))
    return matrices


def columns_from_rows(values, rows, cols):
    """Elements stored row after row, rearranged column after column."""
    return [values[r * cols + c] for c in range(cols) for r in range(rows)]


def first_column_grows(values, rows):
    """The first column, read column after column, grows from row to row."""
    col = values[:rows]
    return rows > 1 and all(b > a for a, b in zip(col, col[1:]))


def write_matrices(path, matrices):
    out = bytearray()
    for m in matrices:
        fmt, _ = ELEMENTS[m.typeword // 10 % 10]
        out += struct.pack("%s5i" % m.endian, m.typeword, m.rows, m.cols, m.imag, len(m.name) + 1)
        out += m.name + b"\0"
        for part in (m.real, m.imaginary) if m.imag else (m.real,):
            out += struct.pack("%s%d%s" % (m.endian, len(part), fmt), *part)
    tmp = path + ".tmp%d" % os.getpid()
    with open(tmp, "wb") as f:
        f.write(out)
    os.replace(tmp, path)


def main(argv):
    args = [a for a in argv[1:] if a != "--force"]
    force = len(args) != len(argv) - 1
    if len(args) != 2:
        sys.stderr.write(__doc__)
        return 2
    old, new = args
    try:
        with open(old, "rb") as f:
            matrices = read_matrices(f.read())
    except (OSError, ValueError) as e:
        sys.stderr.write("mat-from-rows: %s: %s\n" % (old, e))
        return 1
    if not matrices:
        sys.stderr.write("mat-from-rows: %s holds no matrix\n" % old)
        return 1
    for m in matrices:
        rewritten = columns_from_rows(m.real, m.rows, m.cols)
        if not force and first_column_grows(m.real, m.rows) and not first_column_grows(rewritten, m.rows):
            sys.stderr.write("mat-from-rows: %s: matrix %s already has its time column in order (today's layout); "
                             "not rewritten (--force rewrites it all the same)\n"
                             % (old, m.name.decode("latin-1")))
            return 1
        m.real = rewritten
        if m.imag:
            m.imaginary = columns_from_rows(m.imaginary, m.rows, m.cols)
    if os.path.abspath(old) == os.path.abspath(new):
        sys.stderr.write("mat-from-rows: NEW must be another file than OLD\n")
        return 1
    try:
        write_matrices(new, matrices)
    except OSError as e:
        sys.stderr.write("mat-from-rows: %s: %s\n" % (new, e))
        return 1
    for m in matrices:
        print("%s: matrix %s, %d x %d, now column after column" % (new, m.name.decode("latin-1"), m.rows, m.cols))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
