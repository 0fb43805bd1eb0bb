#!/usr/bin/env python3
"""Finds include circles between folders.

A folder is a top folder of the tree (shell, util, relay ...), or one sub-folder of crm, trade,
reports, sys, objects, platform, mail, desk and data (crm/contacts, objects/mail, sys/lookups ...).
A report library's area folders (reports/kmrpta/sales ...) count as the library: its dispatcher at
the root reaches every area, and every area uses the pieces the root shares (the run stamp).
Folder A uses folder B when a file in A includes a header of B by its path from the top of the tree.
The folders must use one another without a circle, lowest first: platform, util, data, the business
objects (objects/), sys, the feature libraries' own objects (trade/objects), the feature libraries'
windows, shell at the top; a library's entry header sits in its root, its dispatcher's code in its
dispatch/ folder.

Prints every circle with each include that closes it and exits 1 when there is one; silent, with
exit 0, otherwise. Run it from anywhere: python3 scripts/includegraph.py
"""

import collections
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TOPS = ['crm', 'trade', 'reports', 'sys', 'objects', 'mail', 'desk', 'data', 'shell', 'util', 'platform', 'relay',
        'tools']
SPLIT = ('crm', 'trade', 'reports', 'sys', 'objects', 'platform', 'mail', 'desk', 'data')
INCLUDE = re.compile(r'#include "([^"]+)"')


def folder(path):
    parts = path.split('/')
    if parts[0] in SPLIT and len(parts) > 2:
        return parts[0] + '/' + parts[1]
    return parts[0]


def uses():
    """folder -> set of (used folder, including file, included header)"""
    edges = collections.defaultdict(set)
    for top in TOPS:
        for dirpath, _, names in os.walk(os.path.join(ROOT, top)):
            for name in names:
                if not name.endswith(('.h', '.cpp')):
                    continue
                full = os.path.join(dirpath, name)
                path = os.path.relpath(full, ROOT).replace(os.sep, '/')
                with open(full, errors='ignore') as f:
                    text = f.read()
                for m in INCLUDE.finditer(text):
                    header = m.group(1)
                    if not os.path.exists(os.path.join(ROOT, header)):
                        continue
                    a, b = folder(path), folder(header)
                    if a != b:
                        edges[a].add((b, path, header))
    return edges


def circles(edges):
    """The strongly connected groups of more than one folder (Tarjan, without recursion)."""
    nodes = sorted(set(edges) | {b for v in edges.values() for b, _, _ in v})
    adj = {n: sorted({b for b, _, _ in edges.get(n, ())}) for n in nodes}
    index, low, stack, on, groups = {}, {}, [], set(), []
    counter = 0
    for start in nodes:
        if start in index:
            continue
        work = [(start, 0)]
        while work:
            v, i = work.pop()
            if i == 0:
                index[v] = low[v] = counter
                counter += 1
                stack.append(v)
                on.add(v)
            if i < len(adj[v]):
                work.append((v, i + 1))
                w = adj[v][i]
                if w not in index:
                    work.append((w, 0))
                elif w in on:
                    low[v] = min(low[v], index[w])
                continue
            if low[v] == index[v]:
                group = []
                while True:
                    w = stack.pop()
                    on.discard(w)
                    group.append(w)
                    if w == v:
                        break
                if len(group) > 1:
                    groups.append(sorted(group))
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[v])
    return groups


def main():
    edges = uses()
    found = circles(edges)
    for group in found:
        print('CYCLE', group)
        for a in group:
            for b, path, header in sorted(edges.get(a, ())):
                if b in group:
                    print('  ', a, '->', b, ':', path, 'includes', header)
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main())
