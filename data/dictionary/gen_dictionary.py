#!/usr/bin/env python3
"""Generates the record layer's code from the dictionary's .dict files.

    gen_dictionary.py --namespace NS --out DIR [--stamp FILE] FILE.dict ...

Writes into DIR:
  tables/<label>.h    the record struct and the table's tag, accessors and name variable (one per table)
  tables/<label>.cpp  the table's descriptor: fields, columns, keys, relations, defaults, checks
  registry.h/.cpp     every table of NS in one list, the name variables
  schema.sql          the SQL schema the store creates, for reading
A file is rewritten only when its text changes, so a change to one table rebuilds only its users.
A malformed line stops the build with the file, the line number and what is wrong.
"""

import argparse
import hashlib
import os
import re
import sys

TYPES = {
    # type: (C++ type, bytes, column kind)
    "byte": ("std::uint8_t", 1, "Int"),
    "short": ("std::int16_t", 2, "Int"),
    "ushort": ("std::uint16_t", 2, "Int"),
    "long": ("std::int32_t", 4, "Int"),
    "ulong": ("std::uint32_t", 4, "Int"),
    "date": ("rt::Date", 4, "Int"),
    "time": ("rt::Time", 4, "Int"),
    "sreal": ("float", 4, "Real"),
    "real": ("double", 8, "Real"),
}
def sealed_width(clear):
    """Characters of the sealed form of a clear text of `clear` characters (rt::sealedWidth)."""
    return 5 + 4 * ((24 + 16 + 4 * clear + 2) // 3)


FOLDERS = ("install", "data", "mailbox", "work")
DRIVERS = ("tps", "ascii", "dos")
HOOKS = ("delete-before", "insert-after", "change-after", "delete-after")
KEY_ATTRS = ("unique", "dup", "nocase", "optional", "primary", "auto", "dynamic", "keephigh")
# Upper-case names that the C and C++ headers define as macros; a field of that name gets a trailing "_".
RESERVED = {
    "TRUE", "FALSE", "NULL", "EOF", "BUFSIZ", "NAN", "INFINITY", "DOMAIN", "OVERFLOW", "UNDERFLOW",
    "SING", "TLOSS", "PLOSS", "HUGE", "ERANGE", "EDOM", "EINVAL", "EPERM", "ENOENT", "EIO", "EOF",
    "SEEK_SET", "SEEK_CUR", "SEEK_END", "CHAR_BIT", "INT_MAX", "INT_MIN", "LONG_MAX", "PATH_MAX",
    "MB_LEN_MAX", "stdin", "stdout", "stderr", "errno", "assert", "unix", "linux", "major", "minor",
}
CPP_KEYWORDS = set("""alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t
char16_t char32_t class compl concept const consteval constexpr constinit const_cast continue co_await
co_return co_yield decltype default delete do double dynamic_cast else enum explicit export extern false
float for friend goto if inline int long mutable namespace new noexcept not not_eq nullptr operator or
or_eq private protected public register reinterpret_cast requires return short signed sizeof static
static_assert static_cast struct switch template this thread_local throw true try typedef typeid typename
union unsigned using virtual void volatile wchar_t while xor xor_eq""".split())


class DictError(Exception):
    pass


def tokenize(line, where):
    toks = []
    i, n = 0, len(line)
    while i < n:
        c = line[i]
        if c in " \t\r":
            i += 1
        elif c == "#":
            break
        elif c == '"':
            i += 1
            buf = []
            while True:
                if i >= n:
                    raise DictError(f"{where}: unterminated quoted text")
                c = line[i]
                if c == "\\":
                    if i + 1 >= n or line[i + 1] not in '"\\':
                        raise DictError(f"{where}: only \\\" and \\\\ are escapes in a quoted text")
                    buf.append(line[i + 1])
                    i += 2
                elif c == '"':
                    i += 1
                    break
                else:
                    buf.append(c)
                    i += 1
            toks.append(("q", "".join(buf)))
        else:
            j = i
            while j < n and line[j] not in " \t\r\"#":
                j += 1
            toks.append(("w", line[i:j]))
            i = j
    return toks


def ident(name):
    if not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", name):
        return None
    if name in CPP_KEYWORDS or name in RESERVED or name.startswith("__"):
        return name + "_"
    return name


class Field:
    def __init__(self, name, ftype, width, places, dim, default, where):
        self.name, self.type, self.width, self.places, self.dim = name, ftype, width, places, dim
        self.default, self.where = default, where
        self.member = ident(name)
        if self.member is None:
            raise DictError(f"{where}: field name {name!r} is not a valid name")

    def bytes_each(self):
        if self.type == "text":
            return self.width
        if self.type == "sealed":
            return sealed_width(self.width)
        if self.type == "cstring":
            return self.width
        if self.type == "decimal":
            return self.width // 2 + 1
        if self.type in ("memo", "blob"):
            return 0
        return TYPES[self.type][1]

    def cpp_type(self):
        if self.type in ("text", "memo"):
            t = f"rt::Text<{self.width}>"
        elif self.type == "cstring":
            t = f"rt::Text<{max(1, self.width - 1)}>"
        elif self.type == "sealed":
            t = f"rt::Sealed<{self.width}>"
        elif self.type == "decimal":
            t = f"rt::Dec<{self.width}, {self.places}>"
        elif self.type == "blob":
            t = "QByteArray"
        else:
            t = TYPES[self.type][0]
        return f"std::array<{t}, {self.dim}>" if self.dim > 1 else t

    def column_kind(self):
        if self.type in ("text", "cstring", "memo", "sealed"):
            return "Text"
        if self.type == "decimal":
            return "Decimal"
        if self.type == "blob":
            return "Blob"
        return TYPES[self.type][2]

    def text_width(self):
        if self.type == "sealed":
            return sealed_width(self.width)
        if self.type == "cstring":
            return max(1, self.width - 1)
        if self.type in ("text", "memo", "decimal"):
            return self.width
        return 0


class Key:
    def __init__(self, name, desc, attrs, parts, where, holds=()):
        self.name, self.desc, self.attrs, self.parts, self.where = name, desc, attrs, parts, where
        self.holds = list(holds)  # (field, equal, value): the records the key holds meet each


class Table:
    def __init__(self, label, where, alias_of=None):
        self.label, self.where, self.alias_of = label, where, alias_of
        self.prefix = self.name = self.file = self.var = None
        self.folder, self.driver, self.size = "data", "tps", None
        self.fields, self.keys, self.checks, self.binds, self.hooks = [], [], [], [], []
        self.alias_keys = None
        self.relations = []  # parsed relation lines written inside this table


def parse_number(tok, where, what):
    try:
        return int(tok)
    except ValueError:
        raise DictError(f"{where}: {what} must be a whole number, not {tok!r}")


def words(toks, where, what):
    for kind, v in toks:
        if kind != "w":
            raise DictError(f"{where}: {what}: unexpected quoted text {v!r}")
    return [v for _, v in toks]


def parse_field(toks, where):
    if len(toks) < 3:
        raise DictError(f"{where}: field needs a name and a type")
    name = toks[1][1]
    ftype = toks[2][1]
    rest = toks[3:]
    width = places = 0
    if ftype in ("text", "cstring", "memo", "sealed"):
        if not rest:
            raise DictError(f"{where}: {ftype} needs a width")
        width = parse_number(rest[0][1], where, "width")
        rest = rest[1:]
        if width < 1:
            raise DictError(f"{where}: width must be at least 1")
    elif ftype == "decimal":
        if len(rest) < 2:
            raise DictError(f"{where}: decimal needs digits and places")
        width = parse_number(rest[0][1], where, "digits")
        places = parse_number(rest[1][1], where, "places")
        rest = rest[2:]
        if not (1 <= width <= 18 and 0 <= places <= width):
            raise DictError(f"{where}: decimal {width} {places} is out of range (1..18 digits, places <= digits)")
    elif ftype == "blob" or ftype in TYPES:
        pass
    else:
        raise DictError(f"{where}: unknown field type {ftype!r}")
    dim, default = 1, None
    while rest:
        kind, w = rest[0]
        if kind == "w" and w == "dim":
            if len(rest) < 2:
                raise DictError(f"{where}: dim needs a number")
            dim = parse_number(rest[1][1], where, "dim")
            if dim < 1:
                raise DictError(f"{where}: dim must be at least 1")
            rest = rest[2:]
        elif kind == "w" and w == "default":
            if len(rest) < 2:
                raise DictError(f"{where}: default needs a value")
            k2, v = rest[1]
            if k2 == "q":
                default = ("text", v)
                rest = rest[2:]
            elif v == "placeholder":
                if len(rest) < 4 or rest[2][0] != "q":
                    raise DictError(f'{where}: placeholder needs a quoted text and a bound')
                default = ("placeholder", rest[2][1], parse_number(rest[3][1], where, "placeholder bound"))
                rest = rest[4:]
            elif v in ("oid", "sysdt", "today", "clock", "userid", "useroid", "currency", "country"):
                default = (v,)
                rest = rest[2:]
            elif re.fullmatch(r"-?\d+(\.\d+)?", v):
                default = ("number", v)
                rest = rest[2:]
            else:
                raise DictError(f"{where}: unknown default {v!r}")
        else:
            raise DictError(f"{where}: unexpected {w!r} in field")
    if default and ftype == "sealed":
        raise DictError(f"{where}: a sealed field has no default")
    if default and default[0] == "placeholder" and ftype not in ("text", "cstring"):
        raise DictError(f"{where}: a placeholder default needs a text field")
    return Field(name, ftype, width, places, dim, default, where)


def parse_key(toks, where):
    # key NAME "description" ATTRIBUTES = COMPONENT ...
    if len(toks) < 3 or toks[2][0] != "q":
        raise DictError(f'{where}: key needs a name and a quoted description')
    name, desc = toks[1][1], toks[2][1]
    toks = toks[3:]
    holds = []
    if toks and toks[0] == ("w", "where"):
        # where FIELD <>|= "VALUE" [and FIELD <>|= "VALUE" ...]: the key holds only those records
        toks = toks[1:]
        while True:
            if len(toks) < 3 or toks[0][0] != "w" or toks[1] not in (("w", "="), ("w", "<>")) or toks[2][0] != "q":
                raise DictError(f'{where}: where needs FIELD = "VALUE" or FIELD <> "VALUE"')
            holds.append((toks[0][1], toks[1][1] == "=", toks[2][1]))
            toks = toks[3:]
            if toks and toks[0] == ("w", "and"):
                toks = toks[1:]
                continue
            break
    rest = words(toks, where, "key")
    if "=" in rest:
        i = rest.index("=")
        attrs, comps = rest[:i], rest[i + 1:]
    else:
        attrs, comps = rest, []
    for a in attrs:
        if a not in KEY_ATTRS:
            raise DictError(f"{where}: unknown key attribute {a!r}")
    if "unique" in attrs and "dup" in attrs:
        raise DictError(f"{where}: a key is unique or dup, not both")
    if "dynamic" in attrs and comps:
        raise DictError(f"{where}: a dynamic key has no components")
    if "dynamic" not in attrs and not comps:
        raise DictError(f"{where}: key {name} has no components")
    # A unique key with a where is unique among the records it holds only (a number that may be blank).
    if holds and ("dynamic" in attrs or "auto" in attrs or "primary" in attrs):
        raise DictError(f"{where}: a key with a where holds some records only: not primary, auto or dynamic")
    parts = []
    for c in comps:
        desc_ = c.startswith("-")
        c = c.lstrip("-")
        m = re.fullmatch(r"([A-Za-z_][A-Za-z0-9_]*)(?:\[(\d+)\])?", c)
        if not m:
            raise DictError(f"{where}: bad key component {c!r}")
        parts.append((m.group(1), int(m.group(2)) if m.group(2) else None, desc_))
    return Key(name, desc, set(attrs), parts, where, holds)


def parse_relation(toks, where):
    # relation PARENT -> CHILD key CHILD_TABLE:CHILD_KEY update RULE delete RULE link P=C ...
    w = words(toks, where, "relation")
    if len(w) < 11 or w[2] != "->" or w[4] != "key" or w[6] != "update" or w[8] != "delete" or w[10] != "link":
        raise DictError(f"{where}: relation must read: relation PARENT -> CHILD key CHILD:KEY update RULE delete RULE link P=C ...")
    parent, child, ckey, upd, dele = w[1], w[3], w[5], w[7], w[9]
    if ":" not in ckey:
        raise DictError(f"{where}: the relation's key is written TABLE:KEY")
    ktable, kname = ckey.split(":", 1)
    for r in (upd, dele):
        if r not in ("none", "cascade"):
            raise DictError(f"{where}: rule must be none or cascade, not {r!r}")
    links = []
    for l in w[11:]:
        if "=" not in l:
            raise DictError(f"{where}: link pair {l!r} must be PARENT_FIELD=CHILD_FIELD")
        a, b = l.split("=", 1)
        links.append((a, b))
    if not links:
        raise DictError(f"{where}: relation needs at least one link pair")
    return dict(parent=parent, child=child, ktable=ktable, kname=kname, update=upd, delete=dele,
                links=links, where=where)


def parse_check(toks, where):
    # check FIELD range LOW HIGH field "Desc" text "1 .. 9" | check FIELD list "]O[]C[" field "Desc" text "..."
    if len(toks) < 3:
        raise DictError(f"{where}: check needs a field and a kind")
    fname, kind = toks[1][1], toks[2][1]
    if kind == "range":
        if len(toks) != 9:
            raise DictError(f'{where}: range check must read: check FIELD range LOW HIGH field "Description" text "LOW .. HIGH"')
        low, high = toks[3][1], toks[4][1]
        for v in (low, high):
            if not re.fullmatch(r"-?\d+(\.\d+)?", v):
                raise DictError(f"{where}: range bound {v!r} is not a number")
        rest = toks[5:]
        spec = ("range", low, high)
    elif kind == "list":
        if len(toks) != 8 or toks[3][0] != "q":
            raise DictError(f'{where}: list check must read: check FIELD list "]A[]B[" field "Description" text "..."')
        spec = ("list", toks[3][1])
        rest = toks[4:]
    else:
        raise DictError(f"{where}: check kind must be range or list")
    if rest[0][1] != "field" or rest[1][0] != "q" or rest[2][1] != "text" or rest[3][0] != "q":
        raise DictError(f'{where}: check needs field "Description" text "..."')
    return dict(field=fname, spec=spec, desc=rest[1][1], text=rest[3][1], where=where)


def parse_files(paths):
    tables, relations = [], []
    for path in paths:
        cur = None
        with open(path, encoding="utf-8") as f:
            for lineno, line in enumerate(f, 1):
                where = f"{path}:{lineno}"
                toks = tokenize(line.rstrip("\n"), where)
                if not toks:
                    continue
                if toks[0][0] != "w":
                    raise DictError(f"{where}: a line starts with a word")
                word = toks[0][1]
                if cur is None:
                    if word == "table":
                        if len(toks) != 2:
                            raise DictError(f"{where}: table LABEL")
                        cur = Table(toks[1][1], where)
                    elif word == "alias":
                        if len(toks) != 4 or toks[2][1] != "of":
                            raise DictError(f"{where}: alias LABEL of BASE")
                        cur = Table(toks[1][1], where, alias_of=toks[3][1])
                    else:
                        raise DictError(f"{where}: expected table or alias, found {word!r}")
                    if not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", cur.label):
                        raise DictError(f"{where}: label {cur.label!r} is not a valid name")
                    continue
                if word == "end":
                    if len(toks) != 1:
                        raise DictError(f"{where}: end stands alone")
                    tables.append(cur)
                    cur = None
                    continue
                one = lambda: toks[1][1] if len(toks) == 2 else (_ for _ in ()).throw(
                    DictError(f"{where}: {word} takes one value"))
                if word == "prefix":
                    cur.prefix = one()
                elif word == "name":
                    cur.name = one()
                elif word == "file":
                    cur.file = one()
                elif word == "var" and not cur.alias_of:
                    v = one()
                    m = re.fullmatch(r"(GV|GV2|GV3):FP_([A-Za-z0-9_]+)", v)
                    if not m:
                        raise DictError(f"{where}: var must be GV:FP_, GV2:FP_ or GV3:FP_ and the label")
                    cur.var = m.group(1) + "_FP_" + m.group(2)
                elif word == "folder" and not cur.alias_of:
                    cur.folder = one()
                    if cur.folder not in FOLDERS:
                        raise DictError(f"{where}: folder must be one of {', '.join(FOLDERS)}")
                elif word == "driver" and not cur.alias_of:
                    cur.driver = one()
                    if cur.driver not in DRIVERS:
                        raise DictError(f"{where}: driver must be one of {', '.join(DRIVERS)}")
                elif word == "size" and not cur.alias_of:
                    cur.size = parse_number(one(), where, "size")
                elif word == "field" and not cur.alias_of:
                    cur.fields.append(parse_field(toks, where))
                elif word == "key" and not cur.alias_of:
                    cur.keys.append(parse_key(toks, where))
                elif word == "keys" and cur.alias_of:
                    for k, v in toks[1:]:
                        if k != "q":
                            raise DictError(f"{where}: keys lists quoted descriptions")
                    cur.alias_keys = [v for _, v in toks[1:]]
                elif word == "relation":
                    r = parse_relation(toks, where)
                    r["declared_in"] = cur.label
                    relations.append(r)
                elif word == "check" and not cur.alias_of:
                    cur.checks.append(parse_check(toks, where))
                elif word == "bind" and not cur.alias_of:
                    if len(toks) != 3 or toks[2][0] != "q":
                        raise DictError(f'{where}: bind FIELD "PREFIX:NAME"')
                    cur.binds.append((toks[1][1], toks[2][1], where))
                elif word == "hook" and not cur.alias_of:
                    h = one()
                    if h not in HOOKS:
                        raise DictError(f"{where}: hook must be one of {', '.join(HOOKS)}")
                    cur.hooks.append(h)
                else:
                    raise DictError(f"{where}: {word!r} is not a line of {'an alias' if cur.alias_of else 'a table'}")
        if cur is not None:
            raise DictError(f"{cur.where}: {cur.label} has no end")
    return tables, relations


def resolve(tables, relations):
    by_label = {}
    for t in tables:
        if t.label in by_label:
            raise DictError(f"{t.where}: {t.label} is declared twice (also {by_label[t.label].where})")
        by_label[t.label] = t
    warnings = []
    for t in tables:
        if not t.prefix:
            raise DictError(f"{t.where}: {t.label} has no prefix")
        if t.name is None:
            t.name = t.label
        if t.alias_of:
            base = by_label.get(t.alias_of)
            if base is None or base.alias_of:
                raise DictError(f"{t.where}: alias {t.label} names {t.alias_of}, which is not a table")
            t.base = base
            if t.alias_keys is not None and len(t.alias_keys) != len(base.keys):
                raise DictError(f"{t.where}: alias {t.label} lists {len(t.alias_keys)} key descriptions, "
                                f"{base.label} has {len(base.keys)} keys")
            continue
        t.base = None
        if not t.fields:
            raise DictError(f"{t.where}: {t.label} has no fields")
        names = {}
        for f in t.fields:
            if f.name.upper() in names:
                raise DictError(f"{f.where}: field {f.name} is declared twice in {t.label}")
            names[f.name.upper()] = f
        t.field_by_name = names
        seen = set()
        prim = 0
        for k in t.keys:
            if k.name.upper() in seen:
                raise DictError(f"{k.where}: key {k.name} is declared twice in {t.label}")
            seen.add(k.name.upper())
            prim += "primary" in k.attrs
            for (fname, elem, _) in k.parts:
                f = names.get(fname.upper())
                if f is None:
                    raise DictError(f"{k.where}: key {k.name} names {fname}, which is not a field of {t.label}")
                if elem is not None and not (1 <= elem <= f.dim):
                    raise DictError(f"{k.where}: {fname}[{elem}] is outside the array")
                if elem is None and f.dim > 1:
                    raise DictError(f"{k.where}: key component {fname} is an array: name an element")
                if f.type in ("memo", "blob", "sealed"):
                    raise DictError(f"{k.where}: a {f.type} cannot be a key component")
            if "auto" in k.attrs:
                last = names[k.parts[-1][0].upper()]
                if last.column_kind() not in ("Int", "Decimal"):
                    raise DictError(f"{k.where}: the last component of an auto-numbered key must be a number")
            if "keephigh" in k.attrs and ("auto" not in k.attrs or len(k.parts) != 1):
                raise DictError(f"{k.where}: keephigh needs an auto-numbered key of one component")
            for (fname, _, value) in k.holds:
                f = names.get(fname.upper())
                if f is None:
                    raise DictError(f"{k.where}: key {k.name}'s where names {fname}, which is not a field of {t.label}")
                if f.dim > 1 or f.column_kind() not in ("Text", "Int"):
                    raise DictError(f"{k.where}: a key's where tests a plain text or whole-number field, not {fname}")
                if f.column_kind() == "Int" and not re.fullmatch(r"-?\d+", value):
                    raise DictError(f"{k.where}: {fname} is a number: the where's value must be one")
        if prim > 1:
            raise DictError(f"{t.where}: {t.label} has more than one primary key")
        for c in t.checks:
            if c["field"].upper() not in names:
                raise DictError(f"{c['where']}: check names {c['field']}, which is not a field of {t.label}")
        for (fname, _, where) in t.binds:
            if fname.upper() not in names:
                raise DictError(f"{where}: bind names {fname}, which is not a field of {t.label}")
        if t.driver in ("ascii", "dos"):
            if len(t.fields) != 1 or t.fields[0].type != "text" or t.keys:
                raise DictError(f"{t.where}: an {t.driver} table has one text field and no keys")
    resolved = []
    for r in relations:
        p, c = by_label.get(r["parent"]), by_label.get(r["child"])
        if p is None or c is None:
            missing = r["parent"] if p is None else r["child"]
            warnings.append(f"{r['where']}: relation names {missing}, which is not declared (yet); left out")
            continue
        kt = by_label.get(r["ktable"])
        if kt is None or kt is not c:
            raise DictError(f"{r['where']}: the relation's key must be a key of the child {r['child']}")
        base_c = c.base or c
        base_p = p.base or p
        kidx = next((i for i, k in enumerate(base_c.keys) if k.name.upper() == r["kname"].upper()), None)
        if kidx is None:
            raise DictError(f"{r['where']}: {r['kname']} is not a key of {r['child']}")
        links = []
        for a, b in r["links"]:
            fa, fb = base_p.field_by_name.get(a.upper()), base_c.field_by_name.get(b.upper())
            if fa is None:
                raise DictError(f"{r['where']}: {a} is not a field of {r['parent']}")
            if fb is None:
                raise DictError(f"{r['where']}: {b} is not a field of {r['child']}")
            links.append((fa, fb))
        r.update(p=p, c=c, kidx=kidx, flinks=links)
        resolved.append(r)
    return by_label, resolved, warnings


def cstr(s):
    out = ['"']
    for ch in s:
        if ch in '"\\':
            out.append("\\" + ch)
        elif ch == "\n":
            out.append("\\n")
        elif ord(ch) < 32:
            out.append("\\%03o" % ord(ch))
        else:
            out.append(ch)
    out.append('"')
    return "".join(out)


def scaled(text, places):
    neg = text.startswith("-")
    t = text.lstrip("-")
    whole, _, frac = t.partition(".")
    frac = (frac + "0" * places)[:places]
    v = int(whole or "0") * 10 ** places + int(frac or "0")
    return -v if neg else v


def record_size(t):
    return sum(f.bytes_each() * f.dim for f in t.fields)


def columns_of(t):
    cols = []  # (column name, field index, element)
    for i, f in enumerate(t.fields):
        if f.dim == 1:
            cols.append((f.name, i, 0))
        else:
            for e in range(1, f.dim + 1):
                cols.append((f"{f.name}#{e}", i, e))
    return cols


def signature(t):
    desc = ";".join(f"{f.name.upper()}:{f.type}:{f.width}:{f.places}:{f.dim}" for f in t.fields)
    return hashlib.sha256(desc.encode()).hexdigest()[:16]


def key_flags(k):
    fl = []
    fl.append("store::KeyUnique" if "dup" not in k.attrs else None)
    fl.append("store::KeyNoCase" if "nocase" in k.attrs else None)
    fl.append("store::KeyOptional" if "optional" in k.attrs else None)
    fl.append("store::KeyPrimary" if "primary" in k.attrs else None)
    fl.append("store::KeyAuto" if "auto" in k.attrs else None)
    fl.append("store::KeyDynamic" if "dynamic" in k.attrs else None)
    fl.append("store::KeyKeepHigh" if "keephigh" in k.attrs else None)
    fl = [x for x in fl if x]
    return " | ".join(fl) if fl else "0u"


def fname_lower(label):
    return label.lower()


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    os.makedirs(os.path.dirname(path), exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


def gen_header(t, ns, inc_dir):
    base = t.base or t
    guard_includes = ['#pragma once', '', '// Generated from the dictionary by gen_dictionary.py: do not edit.', '']
    L = guard_includes
    if t.alias_of:
        L.append(f'#include "{inc_dir}/tables/{fname_lower(base.label)}.h"')
    else:
        L += ['#include "platform/abc/tablesupport.h"']
        if any(f.type == "sealed" for f in t.fields):
            L.append('#include "platform/rt/sealed.h"')
        L.append('')
    L += ['', f'namespace {ns} {{', '']
    if not t.alias_of:
        L.append(f"// {t.label}: record of {record_size(t)} bytes as declared.")
        L.append(f"struct {t.label}_Record {{")
        for f in t.fields:
            L.append(f"    {f.cpp_type()} {f.member}{{}};")
        L.append("};")
        L.append("")
    rec = f"{base.label}_Record"
    L.append(f"struct {t.label} {{")
    L.append(f"    using Record = {rec};")
    L.append("    static const abc::TableInfo &info();")
    L.append("};")
    L.append("")
    if base.var:
        L.append(f"// The table's file path; process-wide.")
        L.append(f"extern rt::Text<256> {base.var};")
    L.append(f"inline abc::FileManager &Access_{t.label}(abc::Context &c) {{ return c.access({t.label}::info()); }}")
    L.append(f"inline abc::RelationManager &Relate_{t.label}(abc::Context &c) {{ return c.relate({t.label}::info()); }}")
    L.append(f"inline {rec} &{t.label}_RECORD(abc::Context &c) {{ return c.record<{t.label}>(); }}")
    L.append("")
    L.append(f"}} // namespace {ns}")
    L.append("")
    return "\n".join(L)


def value_default(f, d):
    """C++ statements priming field f (element expression E) with default d."""
    kind = d[0]
    if kind == "text":
        if f.column_kind() == "Text":
            return f"E = QString::fromUtf8({cstr(d[1])});"
        raise DictError(f"{f.where}: a quoted default needs a text field")
    if kind == "number":
        ck = f.column_kind()
        if ck == "Text":
            return f"E = QStringLiteral({cstr(d[1])});"
        if ck == "Decimal":
            return f"E.setScaled({scaled(d[1], f.places)}LL);"
        if ck == "Int":
            if "." in d[1]:
                raise DictError(f"{f.where}: a whole-number field needs a whole default")
            return f"E = {d[1]};"
        if ck == "Real":
            return f"E = {d[1]};"
        raise DictError(f"{f.where}: no number default for a {f.type}")
    if kind in ("oid", "userid", "useroid", "currency", "country"):
        if f.column_kind() != "Text":
            raise DictError(f"{f.where}: default {kind} needs a text field")
        fn = {"oid": "newOid()", "userid": "userId()", "useroid": "userOid()", "currency": "currency()",
              "country": "country()"}[kind]
        return f"E = p.{fn};"
    if kind in ("sysdt", "today", "clock"):
        if f.column_kind() not in ("Int", "Decimal"):
            raise DictError(f"{f.where}: default {kind} needs a number field")
        fn = {"sysdt": "workingDate()", "today": "today()", "clock": "clockNow()"}[kind]
        return (f"E = p.{fn};" if f.column_kind() == "Int" else f"E = rt::Decimal(static_cast<long long>(p.{fn}));")
    if kind == "placeholder":
        return f"E = QString::fromUtf8({cstr(d[1])}) + QString::number(p.random({d[2]}));"
    raise DictError(f"{f.where}: unknown default")


def gen_source(t, ns, inc_dir, index, rels_parent, rels_child, table_index):
    base = t.base or t
    label = t.label
    rec = f"{base.label}_Record"
    L = ['// Generated from the dictionary by gen_dictionary.py: do not edit.', '',
         f'#include "{inc_dir}/tables/{fname_lower(label)}.h"', '']
    for r in rels_parent + rels_child:
        for other in (r["p"], r["c"]):
            if other is not t:
                L.append(f'#include "{inc_dir}/tables/{fname_lower(other.label)}.h"')
    L += ['#include "platform/store/fieldio.h"', '', '#include <QString>', '', f'namespace {ns} {{', '']
    if not t.alias_of and base.var:
        L.append(f"rt::Text<256> {base.var};")
        L.append("")
    L.append("namespace {")
    L.append("")
    cols = columns_of(base)
    if not t.alias_of:
        # fields and columns
        L.append("const store::ColumnDef kColumns[] = {")
        for (cname, fi, el) in cols:
            f = base.fields[fi]
            L.append(f"    {{{cstr(cname)}, store::ColumnType::{f.column_kind()}, {f.text_width()}, {f.places}, {fi}, {el}}},")
        L.append("};")
        L.append("const abc::FieldDef kFields[] = {")
        ci = 0
        for f in base.fields:
            width = f.text_width() if f.type == "sealed" else f.width
            L.append(f"    {{{cstr(f.name)}, {cstr(f.type)}, store::ColumnType::{f.column_kind()}, {width}, {f.places}, {f.dim}, "
                     f"{f.bytes_each() * f.dim}, {ci}}},")
            ci += f.dim
        L.append("};")
        L.append("")
        # row conversion
        L.append("void toRow(const void *rp, store::Row &row)")
        L.append("{")
        L.append(f"    const auto &r = *static_cast<const {rec} *>(rp);")
        L.append(f"    row.resize({len(cols)});")
        for ci, (cname, fi, el) in enumerate(cols):
            f = base.fields[fi]
            m = f"r.{f.member}" + (f"[{el - 1}]" if el else "")
            L.append(f"    store::putStored(row[{ci}], {m});")
        L.append("}")
        L.append("")
        L.append("void fromRow(const store::Row &row, void *rp)")
        L.append("{")
        L.append(f"    auto &r = *static_cast<{rec} *>(rp);")
        for ci, (cname, fi, el) in enumerate(cols):
            f = base.fields[fi]
            m = f"r.{f.member}" + (f"[{el - 1}]" if el else "")
            L.append(f"    store::get(row[{ci}], {m});")
        L.append("}")
        L.append("")
        L.append("store::Value getColumn(const void *rp, int column)")
        L.append("{")
        L.append(f"    const auto &r = *static_cast<const {rec} *>(rp);")
        L.append("    store::Value v;")
        L.append("    switch (column) {")
        for ci, (cname, fi, el) in enumerate(cols):
            f = base.fields[fi]
            m = f"r.{f.member}" + (f"[{el - 1}]" if el else "")
            L.append(f"    case {ci}: store::put(v, {m}); break;")
        L.append("    default: break;")
        L.append("    }")
        L.append("    return v;")
        L.append("}")
        L.append("")
        L.append("void setColumn(void *rp, int column, const store::Value &v)")
        L.append("{")
        L.append(f"    auto &r = *static_cast<{rec} *>(rp);")
        L.append("    switch (column) {")
        for ci, (cname, fi, el) in enumerate(cols):
            f = base.fields[fi]
            m = f"r.{f.member}" + (f"[{el - 1}]" if el else "")
            L.append(f"    case {ci}: store::get(v, {m}); break;")
        L.append("    default: break;")
        L.append("    }")
        L.append("}")
        L.append("")
        L.append(f"void *newRecord() {{ return new {rec}(); }}")
        L.append(f"void deleteRecord(void *rp) {{ delete static_cast<{rec} *>(rp); }}")
        L.append(f"void copyRecord(void *to, const void *from) {{ *static_cast<{rec} *>(to) = *static_cast<const {rec} *>(from); }}")
        L.append(f"void clearRecord(void *rp) {{ *static_cast<{rec} *>(rp) = {rec}(); }}")
        L.append("")
        primed = [f for f in base.fields if f.default]
        L.append("void prime(void *rp, abc::PrimeServices &p)")
        L.append("{")
        if primed:
            L.append(f"    auto &r = *static_cast<{rec} *>(rp);")
            for f in primed:
                stmt = value_default(f, f.default)
                if f.dim > 1:
                    L.append(f"    for (auto &E : r.{f.member}) {{ {stmt} }}")
                else:
                    L.append(f"    {{ auto &E = r.{f.member}; {stmt} }}")
        else:
            L.append("    (void)rp;")
        L.append("    (void)p;")
        L.append("}")
        L.append("")
        holders = [f for f in base.fields if f.default and f.default[0] == "placeholder"]
        if holders:
            # A placeholder that meets a duplicate key is drawn again while it is still a placeholder.
            L.append("bool redraw(void *rp, abc::PrimeServices &p)")
            L.append("{")
            L.append(f"    auto &r = *static_cast<{rec} *>(rp);")
            L.append("    bool any = false;")
            for f in holders:
                stmt = value_default(f, f.default)
                test = f"E.str().startsWith(QString::fromUtf8({cstr(f.default[1])}))"
                if f.dim > 1:
                    L.append(f"    for (auto &E : r.{f.member}) if ({test}) {{ {stmt} any = true; }}")
                else:
                    L.append(f"    {{ auto &E = r.{f.member}; if ({test}) {{ {stmt} any = true; }} }}")
            L.append("    return any;")
            L.append("}")
            L.append("")
    # keys
    descs = t.alias_keys if (t.alias_of and t.alias_keys) else None
    colidx = {}
    ci = 0
    for f in base.fields:
        colidx[f.name.upper()] = ci
        ci += f.dim
    for ki, k in enumerate(base.keys):
        if k.parts:
            L.append(f"const store::KeyPart kKey{ki}Parts[] = {{" + ", ".join(
                f"{{{colidx[p[0].upper()] + ((p[1] or 1) - 1)}, {'true' if p[2] else 'false'}}}" for p in k.parts) + "};")
        if k.holds:
            L.append(f"const store::KeyTest kKey{ki}Holds[] = {{" + ", ".join(
                f"{{{colidx[h[0].upper()]}, {'true' if h[1] else 'false'}, {cstr(h[2])}}}" for h in k.holds) + "};")
    L.append("const store::KeyDef kKeys[] = {")
    if not base.keys:
        L.append("    {nullptr, nullptr, 0u, nullptr, 0, nullptr, 0},")
    for ki, k in enumerate(base.keys):
        desc = descs[ki] if descs else (k.desc if not t.alias_of else f"{t.prefix}:{k.name}")
        parts = f"kKey{ki}Parts, {len(k.parts)}" if k.parts else "nullptr, 0"
        holds = f"kKey{ki}Holds, {len(k.holds)}" if k.holds else "nullptr, 0"
        L.append(f"    {{{cstr(k.name)}, {cstr(desc)}, {key_flags(k)}, {parts}, {holds}}},")
    L.append("};")
    L.append("")
    # checks
    if not t.alias_of and base.checks:
        L.append("const abc::FieldCheck kChecks[] = {")
        for c in base.checks:
            f = base.field_by_name[c["field"].upper()]
            fi = base.fields.index(f)
            if c["spec"][0] == "range":
                L.append(f"    {{{fi}, abc::FieldCheck::Range, {scaled(c['spec'][1], f.places)}LL, {scaled(c['spec'][2], f.places)}LL, "
                         f"nullptr, {cstr(c['desc'])}, {cstr(c['text'])}}},")
            else:
                L.append(f"    {{{fi}, abc::FieldCheck::List, 0, 0, {cstr(c['spec'][1])}, {cstr(c['desc'])}, {cstr(c['text'])}}},")
        L.append("};")
    if not t.alias_of and base.binds:
        L.append("const abc::Binding kBinds[] = {")
        for (fname, name, _) in base.binds:
            f = base.field_by_name[fname.upper()]
            L.append(f"    {{{base.fields.index(f)}, {cstr(name)}}},")
        L.append("};")
    # relations
    for ri, r in enumerate(rels_parent):
        L.append(f"const abc::LinkPair kRel{ri}Links[] = {{" + ", ".join(
            f"{{{colidx_of(r['p'], a)}, {colidx_of(r['c'], b)}}}" for a, b in r["flinks"]) + "};")
    L.append("")
    L.append("} // namespace")
    L.append("")
    L.append(f"const abc::TableInfo &{label}::info()")
    L.append("{")
    if rels_parent:
        L.append("    static const abc::Relation relations[] = {")
        for ri, r in enumerate(rels_parent):
            L.append(f"        {{&{r['c'].label}::info, {r['kidx']}, abc::Rule::{r['update'].capitalize()}, "
                     f"abc::Rule::{r['delete'].capitalize()}, kRel{ri}Links, {len(r['flinks'])}}},")
        L.append("    };")
    if rels_child:
        L.append("    static const abc::InfoFn parents[] = {" + ", ".join(f"&{r['p'].label}::info" for r in rels_child) + "};")
    L.append("    static const abc::TableInfo info = [] {")
    L.append("        abc::TableInfo i;")
    L.append(f"        i.store.label = {cstr(label)};")
    L.append(f"        i.store.name = {cstr(t.name)};")
    L.append(f"        i.store.columns = {base.label}::info().store.columns;" if t.alias_of else "        i.store.columns = kColumns;")
    L.append(f"        i.store.columnCount = {len(cols)};")
    L.append(f"        i.store.keys = kKeys;")
    L.append(f"        i.store.keyCount = {len(base.keys)};")
    L.append(f"        i.store.signature = {cstr(signature(base))};")
    L.append(f"        i.store.driver = store::Driver::{ {'tps': 'Indexed', 'ascii': 'Lines', 'dos': 'Bytes'}[base.driver] };")
    L.append(f"        i.prefix = {cstr(t.prefix)};")
    L.append(f"        i.file = {cstr(base.file or '')};")
    L.append(f"        i.folder = abc::Folder::{base.folder.capitalize()};")
    L.append(f"        i.declaredSize = {base.size if base.size is not None else -1};")
    L.append(f"        i.nameVar = {'&' + base.var if base.var else 'nullptr'};")
    L.append(f"        i.index = {table_index};")
    if t.alias_of:
        L.append(f"        i.aliasOf = &{base.label}::info;")
        L.append(f"        const abc::TableInfo &b = {base.label}::info();")
        # An alias shares the layout and keys but declares no defaults, checks or bound names of its own:
        # priming it only clears its buffer.
        for m in ("fields", "fieldCount", "toRow", "fromRow", "getColumn", "setColumn", "newRecord", "deleteRecord",
                  "copyRecord", "clearRecord", "redrawPlaceholders"):
            L.append(f"        i.{m} = b.{m};")
        L.append("        i.prime = [](void *, abc::PrimeServices &) {};")
    else:
        L.append("        i.fields = kFields;")
        L.append(f"        i.fieldCount = {len(base.fields)};")
        for m in ("toRow", "fromRow", "getColumn", "setColumn", "newRecord", "deleteRecord", "copyRecord", "clearRecord", "prime"):
            L.append(f"        i.{m} = &{m};")
        if any(f.default and f.default[0] == "placeholder" for f in base.fields):
            L.append("        i.redrawPlaceholders = &redraw;")
        if base.checks:
            L.append(f"        i.checks = kChecks;")
            L.append(f"        i.checkCount = {len(base.checks)};")
        if base.binds:
            L.append(f"        i.binds = kBinds;")
            L.append(f"        i.bindCount = {len(base.binds)};")
        hk = []
        for h in base.hooks:
            hk.append({"delete-before": "abc::HookDeleteBefore", "insert-after": "abc::HookInsertAfter",
                       "change-after": "abc::HookChangeAfter", "delete-after": "abc::HookDeleteAfter"}[h])
        if hk:
            L.append(f"        i.hooks = {' | '.join(hk)};")
    if rels_parent:
        L.append("        i.relations = relations;")
        L.append(f"        i.relationCount = {len(rels_parent)};")
    if rels_child:
        L.append("        i.parents = parents;")
        L.append(f"        i.parentCount = {len(rels_child)};")
    L.append("        return i;")
    L.append("    }();")
    L.append("    return info;")
    L.append("}")
    L.append("")
    L.append(f"}} // namespace {ns}")
    L.append("")
    return "\n".join(L)


def colidx_of(t, f):
    base = t.base or t
    ci = 0
    for g in base.fields:
        if g is f:
            return ci
        ci += g.dim
    raise AssertionError


def qid(s):
    return '"' + s.replace('"', '""') + '"'


def gen_schema(tables):
    out = ["-- Generated from the dictionary: the tables as the store creates them (one database per folder;",
           "-- the table's name is its file name without the extension).", ""]
    for t in tables:
        if t.alias_of or t.driver != "tps":
            continue
        tn = os.path.splitext(t.file or t.name)[0].lower()
        cols = []
        for (cname, fi, el) in columns_of(t):
            f = t.fields[fi]
            kind = f.column_kind()
            sqlt = {"Text": "TEXT NOT NULL DEFAULT ''", "Int": "INTEGER NOT NULL DEFAULT 0",
                    "Decimal": "INTEGER NOT NULL DEFAULT 0", "Real": "REAL NOT NULL DEFAULT 0",
                    "Blob": "BLOB NOT NULL DEFAULT x''"}[kind]
            cols.append(f"  {qid(cname)} {sqlt}")
        out.append(f"CREATE TABLE {qid(tn)} (\n" + ",\n".join(cols) + "\n);")
        for k in t.keys:
            if "dynamic" in k.attrs:
                continue
            parts = []
            for (fname, el, d) in k.parts:
                f = t.field_by_name[fname.upper()]
                cn = f.name if f.dim == 1 else f"{f.name}#{el}"
                coll = " COLLATE KMNOCASE" if ("nocase" in k.attrs and f.column_kind() == "Text") else ""
                parts.append(qid(cn) + coll + (" DESC" if d else ""))
            where = ""
            if "optional" in k.attrs:
                conds = []
                for (fname, el, d) in k.parts:
                    f = t.field_by_name[fname.upper()]
                    cn = f.name if f.dim == 1 else f"{f.name}#{el}"
                    conds.append(f"{qid(cn)} <> " + ("''" if f.column_kind() == "Text" else "0"))
                where = " WHERE " + " OR ".join(conds)
            if k.holds:
                tests = []
                for (fname, equal, value) in k.holds:
                    f = t.field_by_name[fname.upper()]
                    lit = "'" + value.replace("'", "''") + "'" if f.column_kind() == "Text" else value
                    tests.append(f"{qid(f.name)} {'=' if equal else '<>'} {lit}")
                held = " AND ".join(tests)
                where = f"{where} AND {held}" if where else " WHERE " + held
            u = "UNIQUE " if "dup" not in k.attrs else ""
            out.append(f"CREATE {u}INDEX {qid(tn + '__' + k.name.lower())} ON {qid(tn)} ({', '.join(parts)}){where};")
        out.append("")
    return "\n".join(out)


def gen_registry(tables, ns, inc_dir, unresolved):
    h = ['#pragma once', '', '// Generated from the dictionary by gen_dictionary.py: do not edit.', '',
         '#include "platform/abc/tablesupport.h"', '', f'namespace {ns} {{', '',
         '// Every table of the dictionary, in label order.',
         'const abc::Registry &registry();', '', f'}} // namespace {ns}', '']
    c = ['// Generated from the dictionary by gen_dictionary.py: do not edit.', '',
         f'#include "{inc_dir}/registry.h"', '']
    for t in tables:
        c.append(f'#include "{inc_dir}/tables/{fname_lower(t.label)}.h"')
    c += ['', f'namespace {ns} {{', '', 'const abc::Registry &registry()', '{']
    if tables:
        c.append('    static const abc::InfoFn tables[] = {')
        for t in tables:
            c.append(f"        &{t.label}::info,")
        c.append('    };')
    else:
        c.append('    static const abc::InfoFn *const tables = nullptr;')
    c += ['    static const char *const unresolved[] = {']
    for u in unresolved:
        c.append(f"        {cstr(u)},")
    c += ['        nullptr,', '    };',
          f'    static const abc::Registry r{{tables, {len(tables)}, unresolved, {len(unresolved)}}};',
          '    return r;', '}', '', f'}} // namespace {ns}', '']
    return "\n".join(h), "\n".join(c)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--namespace", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--include-dir", required=True, help="include path of --out as the sources name it")
    ap.add_argument("--list", help="write the generated source files' names to this file and stop")
    ap.add_argument("files", nargs="*")
    a = ap.parse_args()
    try:
        tables, relations = parse_files(sorted(a.files))
        by_label, rels, warnings = resolve(tables, relations)
    except DictError as e:
        print(f"error: {e}", file=sys.stderr)
        return 1
    tables.sort(key=lambda t: t.label)
    if a.list:
        names = ["registry.cpp"] + [f"tables/{fname_lower(t.label)}.cpp" for t in tables]
        names += ["registry.h", "schema.sql"] + [f"tables/{fname_lower(t.label)}.h" for t in tables]
        write_if_changed(a.list, "".join(os.path.join(a.out, n) + "\n" for n in names))
        return 0
    for w in warnings:
        print(f"warning: {w}", file=sys.stderr)
    try:
        for i, t in enumerate(tables):
            rp = [r for r in rels if r["p"] is t]
            rc = [r for r in rels if r["c"] is t]
            write_if_changed(os.path.join(a.out, "tables", fname_lower(t.label) + ".h"), gen_header(t, a.namespace, a.include_dir))
            write_if_changed(os.path.join(a.out, "tables", fname_lower(t.label) + ".cpp"),
                             gen_source(t, a.namespace, a.include_dir, i, rp, rc, i))
        rh, rc_ = gen_registry(tables, a.namespace, a.include_dir, warnings)
        write_if_changed(os.path.join(a.out, "registry.h"), rh)
        write_if_changed(os.path.join(a.out, "registry.cpp"), rc_)
        write_if_changed(os.path.join(a.out, "schema.sql"), gen_schema(tables))
    except DictError as e:
        print(f"error: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
