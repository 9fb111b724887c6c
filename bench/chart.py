"""Draws the latency distributions of a benchmark run: one panel per
scenario, one curve per relay, the share of round trips at or under each
time on a scale that spreads out the tail.

    chart.py latency_quantiles.csv latency.png
"""
import csv
import math
import sys
from collections import OrderedDict

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
from matplotlib.ticker import FixedLocator, FuncFormatter  # noqa: E402


TIME_TICKS = [2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000]


def load(path):
    panels = OrderedDict()
    with open(path, newline="", encoding="utf-8") as f:
        for row in csv.DictReader(f):
            curves = panels.setdefault(row["panel"], OrderedDict())
            points = curves.setdefault(row["label"], ([], []))
            points[0].append(float(row["microseconds"]))
            points[1].append(float(row["percentile"]) / 100.0)
    return panels


def main(source, target):
    panels = load(source)
    if not panels:
        # A run of figures without distributions (--only trace): no chart.
        return
    columns = min(2, len(panels))
    rows = math.ceil(len(panels) / columns)
    fig, axes = plt.subplots(rows, columns, figsize=(5.5 * columns, 4.2 * rows), squeeze=False)
    ticks = [0.01, 0.1, 0.5, 0.9, 0.99, 0.999]
    for ax in axes.flat[len(panels):]:
        ax.set_visible(False)
    for ax, (panel, curves) in zip(axes.flat, panels.items()):
        for label, (us, share) in curves.items():
            # The logit scale cannot show 0 or 1.
            kept = [(u, s) for u, s in zip(us, share) if 0 < s < 1]
            ax.plot([u for u, _ in kept], [s for _, s in kept], label=label, linewidth=1.6)
        ax.set_xscale("log")
        ax.xaxis.set_major_locator(FixedLocator(TIME_TICKS))
        ax.xaxis.set_major_formatter(FuncFormatter(lambda v, _: f"{v:g}"))
        ax.xaxis.set_minor_formatter(FuncFormatter(lambda v, _: ""))
        ax.set_yscale("logit")
        ax.yaxis.set_major_locator(FixedLocator(ticks))
        ax.yaxis.set_major_formatter(FuncFormatter(lambda v, _: f"{v * 100:g}%"))
        ax.yaxis.set_minor_locator(FixedLocator([]))
        ax.set_title(panel, fontsize=11)
        ax.set_xlabel("round trip (µs)")
        ax.grid(True, which="both", alpha=0.3)
        ax.legend(fontsize=9, loc="lower right")
    for row in axes:
        row[0].set_ylabel("round trips at or under")
    fig.tight_layout()
    fig.savefig(target, dpi=110)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
