#!/usr/bin/python3
"""Plot a recording of armrecord.

    plot_record.py RECORDING.mat|RECORDING.csv PLOT.png [SIGNAL ...]

Three panels over the recording's time: the joint angles q (rad) with the
control program's own signals drawn dashed over them, the joint velocities
dq (rad/s) and the torques tau (N m); joints 1 to 6 in the arm's own
angles. SIGNAL names which of the program's signals to draw (default all of
them). Gaps (ticks the sampler lost) are shaded. A partial recording plots
the same way; a recording without some of these signals leaves its panel
empty.
"""
import csv
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402

BUILTIN = ("tick", "time", "status", "q", "dq", "tau", "force", "accel")
SIX = ("q", "dq", "tau", "force", "accel")


def load_mat(path):
    import scipy.io

    m = scipy.io.loadmat(path)
    data = {k: np.asarray(v) for k, v in m.items() if not k.startswith("__")}
    rate = float(data["rate"].ravel()[0]) if "rate" in data else None
    user = [k for k, v in data.items()
            if k not in BUILTIN + ("rate", "gaps", "units", "notes") and v.dtype.kind == "f" and v.ndim == 2
            and v.shape[1] == 1]
    return data, rate, user


def load_csv(path):
    with open(path, newline="") as f:
        rows = list(csv.reader(f))
    if not rows:
        raise ValueError("empty file")
    head, body = rows[0], rows[1:]
    cols = {}
    for j, name in enumerate(head):
        cols[name] = np.array([float(r[j]) if j < len(r) and r[j] != "" else np.nan for r in body])
    data = {}
    for name in SIX:
        if name + "1" in cols:
            data[name] = np.column_stack([cols[name + str(i)] for i in range(1, 7)])
    user = []
    for name, v in cols.items():
        base = name.rstrip("123456")
        if name in ("tick", "time", "status"):
            data[name] = v[:, None]
        elif not (base in SIX and name != base):
            data[name] = v[:, None]
            user.append(name)
    rate = None
    if "tick" in data and "time" in data and len(body) > 1:
        t, s = data["tick"][:, 0], data["time"][:, 0]
        rate = (t[-1] - t[0]) / (s[-1] - s[0]) if s[-1] > s[0] else None
    return data, rate, user


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    path, out = argv[1], argv[2]
    try:
        data, rate, user = load_mat(path) if path.endswith(".mat") else load_csv(path)
    except Exception as e:  # noqa: BLE001
        sys.stderr.write("%s: cannot read: %s\n" % (path, e))
        return 1
    if len(argv) > 3:
        user = [u for u in user if u in argv[3:]]
    n = max((v.shape[0] for v in data.values() if v.ndim == 2), default=0)
    if n < 1:
        sys.stderr.write("%s: no ticks in it\n" % path)
        return 1
    if "time" in data:
        t = data["time"][:, 0]
    elif "tick" in data and rate:
        t = data["tick"][:, 0] / rate
    else:
        t = np.arange(n, dtype=float)
    fig, axes = plt.subplots(3, 1, sharex=True, figsize=(10, 8))
    for ax, name, unit in zip(axes, ("q", "dq", "tau"), ("rad", "rad/s", "N m")):
        if name in data:
            for j in range(6):
                ax.plot(t, data[name][:, j], label="joint %d" % (j + 1), lw=0.8)
        ax.set_ylabel("%s (%s)" % (name, unit))
        ax.grid(True, alpha=0.3)
    for u in user:
        axes[0].plot(t, data[u][:, 0], "--", lw=1.0, label=u)
    if "tick" in data and n > 1:
        tick = data["tick"][:, 0]
        for k in np.nonzero(np.diff(tick) > 1)[0]:
            for ax in axes:
                ax.axvspan(t[k], t[k + 1], color="red", alpha=0.2)
    for ax in axes:
        if ax.lines:
            ax.legend(loc="upper right", fontsize=7, ncol=3)
    axes[-1].set_xlabel("time (s)")
    title = "%s: %d ticks" % (path.split("/")[-1], n)
    if rate:
        title += " at %g per second" % rate
    axes[0].set_title(title)
    fig.tight_layout()
    fig.savefig(out, dpi=100)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
