#!/usr/bin/python3
"""Plot armid's validation: predicted against recorded torque per joint.

    plot_armid.py REPORT.csv PLOT.png

The CSV (written by armid beside its report) has a header line, then per
row the time (s) and, for joints 1 to 6, the recorded torque, the torque
the identified model predicts and the one the published model predicts
(N m, through the fit's zero-phase filter); two last lines starting with
"#" hold each model's relative RMS error per joint.
"""
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    rows, errors = [], {}
    with open(argv[1]) as f:
        f.readline()
        for line in f:
            if line.startswith("#"):
                words = line[1:].split()
                errors[words[0]] = [float(x) for x in words[1].split(",")]
                continue
            rows.append([float(x) for x in line.split(",")])
    if not rows or len(rows[0]) != 19:
        sys.stderr.write("%s: no rows of 19 columns\n" % argv[1])
        return 1
    A = np.array(rows)
    t = A[:, 0] - A[0, 0]
    fig, axes = plt.subplots(6, 1, sharex=True, figsize=(10, 13))
    for j, ax in enumerate(axes):
        ax.plot(t, A[:, 1 + j], color="black", lw=1.2, label="recorded")
        ax.plot(t, A[:, 7 + j], color="tab:blue", lw=1.0, label="identified (%.2f%%)" % (100 * errors.get("errors", [np.nan] * 6)[j]))
        ax.plot(t, A[:, 13 + j], color="tab:red", lw=0.8, ls="--",
                label="published (%.2f%%)" % (100 * errors.get("published", [np.nan] * 6)[j]))
        ax.set_ylabel("joint %d (N m)" % (j + 1))
        ax.grid(True, alpha=0.3)
        ax.legend(loc="upper right", fontsize=8)
    axes[-1].set_xlabel("time on the validation trajectory (s)")
    axes[0].set_title("armid: torque on the validation trajectory (relative RMS error in brackets)")
    fig.tight_layout()
    fig.savefig(argv[2], dpi=90)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
