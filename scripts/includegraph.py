#!/usr/bin/env python3
"""Keeps the layers of the tree: no include circle between folders, no include up a rank, and no
window in the window-free parts.

Circles. A folder is a top folder of the tree (shell, util, relay ...), or one sub-folder of crm,
trade, reports, sys, objects, platform, mail, desk and data (crm/contacts, objects/mail, sys/lookups
...). A report library's area folders (reports/kmrpta/sales ...) count as the library: its dispatcher
at the root reaches every area, and every area uses the pieces the root shares (the run stamp). Folder
A uses folder B when a file in A includes a header of B by its path from the top of the tree. The
folders must use one another without a circle; a library's entry header sits in its root, its
dispatcher's code in its dispatch/ folder.

Ranks. Every area has a rank, lowest first: platform, relay, util, data, objects (the business
objects), sys, trade/objects (the trade library's own objects, which the report libraries use too),
reports, mail, desk, crm, trade, tools, shell. A file may include a header of its own area or of a
lower one, never of a higher one. The mail relay is a program of its own built on the platform alone:
it sits right above platform, so it never reaches the suite's layers, while they may share its request
format.

Windows. The window-free parts (platform abc, net, office, report, rt and store, data, objects,
trade/objects, mail/objects, relay and the system library's base) never reach a window: none of their files, through any chain of
the tree's headers, includes a header of platform/ui or of QtWidgets (<QWidget>, <QtWidgets/...>).
The QtWidgets headers are the files of its include folder: pass the folders of Qt6Widgets_INCLUDE_DIRS
(the test does), or the script looks in the usual places.

Prints every circle with each include that closes it, every include up a rank, and every window-free
file that reaches a window with its chain of includes, and exits 1 when there is one; silent, with
exit 0, otherwise. Run it from anywhere: python3 scripts/includegraph.py [QT_INCLUDE_DIR ...]
"""

import collections
import glob
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TOPS = ['crm', 'trade', 'reports', 'sys', 'objects', 'mail', 'desk', 'data', 'shell', 'util', 'platform', 'relay',
        'tools']
SPLIT = ('crm', 'trade', 'reports', 'sys', 'objects', 'platform', 'mail', 'desk', 'data')
RANKS = ['platform', 'relay', 'util', 'data', 'objects', 'sys', 'trade/objects', 'reports', 'mail', 'desk', 'crm',
         'trade', 'tools', 'shell']
# The system library's base (kmsys_base): its files, named one by one, since the window code of sys/
# sits beside them.
SYS_BASE = tuple('sys/' + name + ext for name in ('agentstart', 'agenttoken', 'passwordfile', 'autono', 'checkaccess',
                                                   'databases', 'dataversion', 'firststart', 'seedsync', 'overwrite',
                                                   'setallfilename', 'userrecord', 'users') for ext in ('.h', '.cpp'))
WINDOW_FREE = ('platform/abc', 'platform/net', 'platform/office', 'platform/report', 'platform/rt',
               'platform/store', 'data', 'objects', 'trade/objects', 'mail/objects', 'relay') + SYS_BASE
WINDOWS = 'platform/ui'
# Only a directive at the start of a line counts, so a commented-out include does not.
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*([<"])([^">]+)[">]', re.MULTILINE)
QT_PLACES = ['/usr/include/*/qt6', '/usr/include/qt6', '/usr/local/include/qt6', '/opt/qt6/include',
             '/usr/lib/qt6/include', '/usr/local/Qt-6*/include']


def under(path, folders):
    return any(path == f or path.startswith(f + '/') for f in folders)


def folder(path):
    parts = path.split('/')
    if parts[0] in SPLIT and len(parts) > 2:
        return parts[0] + '/' + parts[1]
    return parts[0]


def area(path):
    """The ranked area a file of the tree belongs to: the longest area its path starts with."""
    return max((a for a in RANKS if under(path, [a])), key=len, default=None)


def qt_widgets_headers(dirs):
    """The names QtWidgets' headers are included by: <QWidget>, <qwidget.h> ..."""
    found = []
    for d in dirs or [p for place in QT_PLACES for p in sorted(glob.glob(place))]:
        d = d.rstrip('/')
        for cand in (d, os.path.join(d, 'QtWidgets')):
            if os.path.basename(cand) == 'QtWidgets' and os.path.isfile(os.path.join(cand, 'QWidget')):
                found.append(cand)
    if not found:
        return None
    return {name for d in found for name in os.listdir(d)}


def read_tree():
    """file -> [(header, quoted)] for every .h and .cpp of the program, by path from the top."""
    files = {}
    for top in TOPS:
        for dirpath, _, names in os.walk(os.path.join(ROOT, top)):
            for name in names:
                if not name.endswith(('.h', '.cpp')):
                    continue
                full = os.path.join(dirpath, name)
                path = os.path.relpath(full, ROOT).replace(os.sep, '/')
                with open(full, errors='ignore') as f:
                    text = f.read()
                files[path] = [(m.group(2), m.group(1) == '"') for m in INCLUDE.finditer(text)]
    return files


def project_includes(files):
    """(including file, included header) for each include of a header of the tree. A header the build
    generates (the dictionary's tables) is not in the tree, and includes only the record layer."""
    for path, incs in files.items():
        for header, quoted in incs:
            if quoted and os.path.isfile(os.path.join(ROOT, header)):
                yield path, header


def uses(files):
    """folder -> set of (used folder, including file, included header)"""
    edges = collections.defaultdict(set)
    for path, header in project_includes(files):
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


def upward(files):
    """(including file, its area, included header, its area) for each include up a rank."""
    found = []
    for path, header in project_includes(files):
        a, b = area(path), area(header)
        if a and b and RANKS.index(a) < RANKS.index(b):
            found.append((path, a, header, b))
    return sorted(found)


def window_chains(files, widgets):
    """For each window-free file that reaches a window, its shortest chain of includes to one."""
    # Walk back from the windows: toward[f] is the next step on f's shortest way to a window header.
    users = collections.defaultdict(set)
    for path, incs in files.items():
        for header, quoted in incs:
            if header == 'QtWidgets' or header.startswith('QtWidgets/') or header in widgets:
                users['<' + header + '>'].add(path)
    for path, header in project_includes(files):
        users[header].add(path)
    ends = sorted(p for p in users if p.startswith('<') or under(p, [WINDOWS]))
    toward = {p: None for p in ends}
    queue = collections.deque(ends)
    while queue:
        node = queue.popleft()
        for user in sorted(users.get(node, ())):
            if user not in toward:
                toward[user] = node
                queue.append(user)
    chains = []
    for path in sorted(files):
        if under(path, WINDOW_FREE) and path in toward:
            chain = [path]
            while toward[chain[-1]] is not None:
                chain.append(toward[chain[-1]])
            chains.append(chain)
    return chains


def main(argv):
    widgets = qt_widgets_headers(argv[1:])
    if widgets is None:
        print('includegraph: no QtWidgets include folder found; pass the Qt include folders', file=sys.stderr)
        return 2
    files = read_tree()
    edges = uses(files)
    found = circles(edges)
    for group in found:
        print('CYCLE', group)
        for a in group:
            for b, path, header in sorted(edges.get(a, ())):
                if b in group:
                    print('  ', a, '->', b, ':', path, 'includes', header)
    up = upward(files)
    for path, a, header, b in up:
        print('UP A RANK', a, '->', b, ':', path, 'includes', header)
    windows = window_chains(files, widgets)
    for chain in windows:
        print('WINDOW', ' -> '.join(chain))
    return 1 if found or up or windows else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
