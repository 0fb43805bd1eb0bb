#!/usr/bin/env python3
"""Prints the table of every bench ratio and time with its aim, from the lines the benches appended."""
import sys


def main(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            rows = [line.rstrip("\n").split("\t") for line in f if line.strip()]
    except OSError:
        rows = []
    rows = [r for r in rows if len(r) == 5]
    head = ["bench", "figure", "ratio", "aim", "met/missed"]
    widths = [max([len(head[i])] + [len(r[i]) for r in rows]) for i in range(5)]
    line = lambda r: "  ".join(c.ljust(widths[i]) for i, c in enumerate(r)).rstrip()
    print(line(head))
    print(line(["-" * w for w in widths]))
    for r in rows:
        print(line(r))
    missed = sum(1 for r in rows if r[4] == "missed")
    print(f"{len(rows)} aims, {len(rows) - missed} met, {missed} missed")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "")
