#!/usr/bin/env python3
"""Checks that only the record layer talks to a database engine.

Every file of the program outside platform/store reaches SQLite and the server through the record
layer, so that it runs on either; it names neither sqlite3 nor libpq. The form exchange file is an
SQLite file of its own by design, so the tool that reads and writes it may. Tests and benches may too:
their bare sides are the yardstick. Prints each use found and exits 1; silent, with exit 0, otherwise.
"""

import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PROGRAM = ['crm', 'trade', 'reports', 'sys', 'objects', 'mail', 'desk', 'data', 'shell', 'util', 'platform',
           'relay', 'tools']
ALLOWED = {'platform/store', 'tools/formexchange.cpp', 'tools/formexchange.h'}
ENGINE = re.compile(r'\bsqlite3\w*|libpq|\bPQ[a-z]\w*\s*\(|\bPGresult\b|\bPGconn\b')


def allowed(rel):
    return any(rel == a or rel.startswith(a + '/') for a in ALLOWED)


def main():
    found = []
    for top in PROGRAM:
        for dirpath, _, files in os.walk(os.path.join(ROOT, top)):
            for name in files:
                if not name.endswith(('.cpp', '.h')):
                    continue
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, ROOT)
                if allowed(rel):
                    continue
                with open(path, encoding='utf-8', errors='replace') as f:
                    for number, line in enumerate(f, 1):
                        m = ENGINE.search(line)
                        if m:
                            found.append(f'{rel}:{number}: {m.group(0)}')
    for f in found:
        print(f)
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main())
