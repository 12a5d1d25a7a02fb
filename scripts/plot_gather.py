#!/usr/bin/python3
"""Plot a recording of the example control program.

    plot_gather.py RECORDING.mat PLOT.png

The MAT-file holds matrix "A", one sample per servo tick and row, seven
columns: the time in seconds, the three joint angles (rad) and the three
torques (N*m) of the runtime's three-joint arm (arm joints 2, 3 and 5; joint
3 counted from its pi/2 position). gather writes it for "record", the
control program itself for "log". A partial recording (one cut short) plots
the same way.
"""
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
import scipy.io  # noqa: E402

JOINTS = ("joint 2", "joint 3 (from its pi/2 position)", "joint 5")


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    A = scipy.io.loadmat(argv[1])["A"].astype(float)
    if A.ndim != 2 or A.shape[1] < 7 or A.shape[0] < 1:
        sys.stderr.write("%s: matrix A is %s, not rows of 7 columns\n" % (argv[1], "x".join(map(str, A.shape))))
        return 1
    t = A[:, 0] - A[0, 0]
    period = np.median(np.diff(A[:, 0])) if len(A) > 1 else 0.0
    fig, (top, bottom) = plt.subplots(2, 1, sharex=True, figsize=(9, 6.5))
    for j, name in enumerate(JOINTS):
        top.plot(t, A[:, 1 + j], label=name)
        bottom.plot(t, A[:, 4 + j], label=name)
    top.set_ylabel("joint angle (rad)")
    bottom.set_ylabel("torque (N m)")
    bottom.set_xlabel("time since the first sample (s)")
    top.set_title("%s: %d samples, %.4g s apart" % (argv[1].split("/")[-1], len(A), period))
    for ax in (top, bottom):
        ax.grid(True, alpha=0.3)
        ax.legend(loc="best")
    fig.tight_layout()
    fig.savefig(argv[2], dpi=100)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
