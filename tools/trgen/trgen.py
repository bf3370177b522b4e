#!/usr/bin/env python3
"""Turns the text files of src/tr/texts into the C++ tables of the tr library.

    trgen.py TEXTS_DIR OUT_DIR [NAME.txt ...]
                                    writes OUT_DIR/keys.h and OUT_DIR/tables.cpp;
                                    with names, only those language files are read
                                    (the build lists them, so that adding or removing
                                    a file changes the command and reruns it)
    trgen.py --check TEXTS_DIR      lists the problems of every language file

en.txt fixes the IDs (its order gives the numbers) and the English texts.
Each other language file holds translations; a missing file or a missing ID
leaves English in place. Syntax errors, unknown IDs and bad escapes stop the
build with file:line; doubled IDs and empty texts are kept in the tables and
reported by tr::check.
"""

import os
import re
import sys

# Translation tables in language order 1..12 (0 is English, 13 the pseudo-language).
LANGS = ["ko", "ja", "zh-Hans", "zh-Hant", "es", "pt-BR", "fr", "ru", "de", "it", "pl", "tr"]

ID_RE = re.compile(r"[A-Z][A-Z0-9_]*\Z")


class TextError(Exception):
    pass


def unescape(s, where):
    out = []
    i = 0
    while i < len(s):
        ch = s[i]
        if ch != "\\":
            out.append(ch)
            i += 1
            continue
        if i + 1 >= len(s):
            raise TextError(f"{where}: a lone backslash at the end")
        e = s[i + 1]
        if e == "n":
            out.append("\n")
            i += 2
        elif e == "t":
            out.append("\t")
            i += 2
        elif e == "\\":
            out.append("\\")
            i += 2
        elif e == "u":
            hexd = s[i + 2:i + 6]
            if len(hexd) != 4 or not all(c in "0123456789abcdefABCDEF" for c in hexd):
                raise TextError(f"{where}: \\u needs 4 hexadecimal digits")
            cp = int(hexd, 16)
            if cp == 0 or 0xD800 <= cp <= 0xDFFF:
                raise TextError(f"{where}: \\u{hexd} is not a character")
            out.append(chr(cp))
            i += 6
        else:
            raise TextError(f"{where}: unknown escape \\{e}")
    return "".join(out)


def read_file(path):
    """Returns [(line number, id, text)] in file order."""
    try:
        with open(path, "rb") as f:
            raw = f.read()
    except OSError as e:
        raise TextError(f"{path}: {e.strerror}")
    if raw.startswith(b"\xef\xbb\xbf"):
        raw = raw[3:]
    try:
        data = raw.decode("utf-8")
    except UnicodeDecodeError as e:
        raise TextError(f"{path}: not UTF-8 (byte {e.start})")
    entries = []
    for n, line in enumerate(data.split("\n"), 1):
        line = line.rstrip("\r").rstrip(" \t")
        body = line.lstrip(" \t")
        if not body or body.startswith("#"):
            continue
        where = f"{path}:{n}"
        eq = body.find("=")
        if eq < 0:
            raise TextError(f"{where}: expected 'ID = text'")
        key = body[:eq].strip(" \t")
        if not ID_RE.match(key):
            raise TextError(f"{where}: '{key}' is not an ID")
        text = unescape(body[eq + 1:].lstrip(" \t"), where)
        entries.append((n, key, text))
    return entries


def load(texts_dir, only=None):
    """Returns (keys, english, tables) where tables[i] is None (no file) or [(id, text)]."""
    en_path = os.path.join(texts_dir, "en.txt")
    keys, english, seen = [], [], {}
    for n, key, text in read_file(en_path):
        if key in seen:
            raise TextError(f"{en_path}:{n}: {key} is in en.txt twice (first on line {seen[key]})")
        if not text:
            raise TextError(f"{en_path}:{n}: {key} has no English")
        seen[key] = n
        keys.append(key)
        english.append(text)
    if len(keys) > 65535:
        raise TextError(f"{en_path}: too many IDs")
    index = {k: i for i, k in enumerate(keys)}
    tables = []
    for code in LANGS:
        path = os.path.join(texts_dir, code + ".txt")
        if (only is not None and code + ".txt" not in only) or not os.path.exists(path):
            tables.append(None)
            continue
        rows = []
        for n, key, text in read_file(path):
            if key not in index:
                raise TextError(f"{path}:{n}: {key} isn't an ID of en.txt")
            rows.append((index[key], text))
        tables.append(rows)
    return keys, english, tables


def places(text):
    names = []
    i = text.find("{")
    while i >= 0:
        j = text.find("}", i)
        if j < 0:
            break
        names.append(text[i + 1:j])
        i = text.find("{", j + 1)
    return names


def check(keys, english, tables):
    """The same findings as tr::check, for the files as they stand."""
    out = []
    for code, rows in zip(LANGS, tables):
        if rows is None:
            out.append(f"{code}: no file")
            continue
        count = [0] * len(keys)
        for i, text in rows:
            k = keys[i]
            if count[i] > 0:
                out.append(f"{code}: {k} is translated twice")
            count[i] += 1
            if not text:
                out.append(f"{code}: {k} is empty")
                continue
            mine, theirs = sorted(places(text)), sorted(places(english[i]))
            if mine != theirs:
                a = "".join("{" + p + "}" for p in mine) or "no places"
                b = "".join("{" + p + "}" for p in theirs) or "none"
                out.append(f"{code}: {k} has {a}, English {b}")
        missing = [keys[i] for i in range(len(keys)) if count[i] == 0]
        if missing:
            shown = ", ".join(missing[:8]) + (" ..." if len(missing) > 8 else "")
            out.append(f"{code}: {len(missing)} not translated: {shown}")
    return out


def c_string(text):
    """A C++ string literal of the UTF-8 bytes, safe for any compiler charset."""
    b = text.encode("utf-8")
    out = ['"']
    prev_hex = False
    for byte in b:
        ch = chr(byte)
        if byte == 0x22:
            out.append('\\"'); prev_hex = False
        elif byte == 0x5C:
            out.append("\\\\"); prev_hex = False
        elif byte == 0x3F:
            out.append("\\?"); prev_hex = False  # no trigraphs
        elif 0x20 <= byte < 0x7F:
            if prev_hex and ch in "0123456789abcdefABCDEF":
                out.append('""')
            out.append(ch); prev_hex = False
        else:
            out.append("\\x%02x" % byte); prev_hex = True
    out.append('"')
    return "".join(out)


def write_if_changed(path, content):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == content:
                return
    except OSError:
        pass
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8", newline="\n") as f:
        f.write(content)
    os.replace(tmp, path)


def write_always(path, content):
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8", newline="\n") as f:
        f.write(content)
    os.replace(tmp, path)


def generate(keys, english, tables, out_dir):
    n = len(keys)
    h = ["// Generated by tools/trgen/trgen.py from src/tr/texts/en.txt. Do not edit.",
         "// Included by tr/tr.h once tr::text is defined.", "#pragma once", "",
         "#include <cstddef>", "", "namespace tr::data {", "",
         f"inline constexpr size_t COUNT = {n};", "", "}  // namespace tr::data", "",
         "namespace tr {", ""]
    for i, k in enumerate(keys):
        h.append(f"inline constexpr text {k}{{{i}}};")
    h += ["", "}  // namespace tr", ""]

    c = ["// Generated by tools/trgen/trgen.py from src/tr/texts. Do not edit.",
         '#include "tr/data.h"', "", "namespace tr::data {", "",
         f"static_assert(COUNT == {n});", "",
         "const char* const KEY[COUNT] = {"]
    c += [f"    {c_string(k)}," for k in keys]
    c += ["};", "", "const char* const EN[COUNT] = {"]
    c += [f"    {c_string(t)}," for t in english]
    c += ["};", ""]
    names = []
    for code, rows in zip(LANGS, tables):
        if not rows:
            names.append(None)
            continue
        var = "T_" + code.replace("-", "_")
        names.append((var, len(rows)))
        c.append(f"// {code}")
        c.append(f"static const entry {var}[{len(rows)}] = {{")
        c += [f"    {{{i}, {c_string(t)}}}," for i, t in rows]
        c += ["};", ""]
    c.append("const entry* const TABLE[LANG_TABLES] = {")
    c.append("    nullptr,")
    c += [f"    {v[0] if v else 'nullptr'}," for v in names]
    c += ["};", "", "const size_t TABLE_COUNT[LANG_TABLES] = {", "    0,"]
    c += [f"    {v[1] if v else 0}," for v in names]
    c += ["};", "", "}  // namespace tr::data", ""]

    os.makedirs(out_dir, exist_ok=True)
    write_if_changed(os.path.join(out_dir, "keys.h"), "\n".join(h))
    write_always(os.path.join(out_dir, "tables.cpp"), "\n".join(c))


def main(argv):
    try:
        if len(argv) == 3 and argv[1] == "--check":
            keys, english, tables = load(argv[2])
            problems = check(keys, english, tables)
            for p in problems:
                print(p)
            bad = [p for p in problems if "not translated" not in p and "no file" not in p]
            return 1 if bad else 0
        if len(argv) >= 3 and not argv[1].startswith("--"):
            names = {os.path.basename(a) for a in argv[3:]}
            known = {c + ".txt" for c in LANGS} | {"en.txt"}
            for n in sorted(names - known):
                print(f"trgen: warning: {n} is not a language file (codes: {', '.join(LANGS)})",
                      file=sys.stderr)
            keys, english, tables = load(argv[1], names if len(argv) > 3 else None)
            generate(keys, english, tables, argv[2])
            return 0
    except TextError as e:
        print(f"trgen: {e}", file=sys.stderr)
        return 1
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
