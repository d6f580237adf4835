#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 The pbxtools authors
# SPDX-License-Identifier: ISC
"""Random cells written by Python's csv module, for the property test in
extbatch_spreadsheet_test.cpp, which imports the file end to end.

  csv_cells.py write DIALECT SEED UPLOAD
      writes the upload: maybe a header row (its columns shuffled), then rows
      of random cells (commas, quotes, ';' in the three list columns, UTF-8
      letters), with the given csv dialect (excel or excel-tab).
  csv_cells.py check DIALECT SEED UPLOAD USERS RUN_LOG
      exits 0 when the run log holds exactly the message of every refused
      line and the success line, and every accepted row's section holds each
      cell's value (after the documented rewrites); otherwise says what
      differs on standard error and exits 1."""

import csv
import io
import random
import sys

NAMES = ("number,transfer,mailbox,type,qualify,hasdirectory,call-limit,host,dial rule,fullname,"
         "secret,hasvoicemail,vmsecret,email,delete,hassip,hasiax,dahdichan,hasmanager,nat,"
         "dtmfmode,hasagent,callwaiting,videosupport,transport,encryption,srtpcapable,disallow,"
         "allow,deny,permit,callgroup,pickupgroup").split(",")
# The columns whose ';' become ','.
LISTS = {"allow", "callgroup", "pickupgroup"}
# Columns with random cells; the others hold fixed values that no rule
# replaces, so every written value can be compared with its cell.
RANDOM = ["host", "dial rule", "fullname", "secret", "vmsecret", "email", "transport",
          "allow", "callgroup", "pickupgroup"]
FIXED = {"qualify": "no", "nat": "no", "videosupport": "yes", "srtpcapable": "yes",
         "disallow": "all", "deny": "", "permit": ""}
LETTERS = list("abcxyzABCXYZ0189-._@") + ["\u00e9", "\u00df", "\u0416", "\u4e2d", "\U0001F600"]

SUCCESS = "Other extensions have been added successfully!\n"
TOO_LONG = "informations of extension are too long, please check it.\n"
SEPARATED = "informations of extension are separated by ';' or tabs, please save the file with commas.\n"
STOPPED = "The file up.csv has its cells separated by ';' or tabs, please save it with commas.\n"
SEMICOLON = "informations of extension have a ';', please check it.\n"


def cell(rng, name):
    """A random value: never blank at its ends, at most one comma."""
    length = rng.randint(0, 9)
    chars = [rng.choice(LETTERS) for _ in range(length)]
    if length >= 3:
        inner = rng.randint(1, length - 2)
        extra = rng.choice([",", "\"", " ", ";" if name in LISTS else "\"", "\"\""])
        chars[inner] = extra
    return "".join(chars)


def generate(dialect, seed):
    rng = random.Random(f"{dialect}:{seed}")
    header = rng.random() < 0.7
    order = list(range(33))
    if header:
        rng.shuffle(order)
    rows = []
    for r in range(rng.randint(1, 12)):
        values = {name: FIXED.get(name, "") for name in NAMES}
        values["number"] = str(7000 + r)
        for name in RANDOM:
            values[name] = cell(rng, name)
        if rng.random() < 0.1:
            values["secret"] = "pw;" + values["secret"]
        rows.append(values)
    out = io.StringIO(newline="")
    writer = csv.writer(out, dialect=dialect)
    lines = []
    if header:
        writer.writerow([NAMES[i] for i in order])
        lines.append(("header", None))
    for values in rows:
        writer.writerow([values[NAMES[i]] for i in order])
        lines.append(("row", values))
    text = out.getvalue().encode("utf-8")
    return text, lines


def physical_lines(text):
    return text.replace(b"\r\n", b"\n").split(b"\n")[:-1]


def expected(dialect, text, lines):
    """The run log and the accepted rows."""
    if dialect == "excel-tab" and lines and lines[0][0] == "header":
        return STOPPED, []
    log, accepted = "", []
    for n, (raw, (kind, values)) in enumerate(zip(physical_lines(text), lines), 1):
        length = len(raw) + 1
        if kind == "header":
            if length <= 1024:
                continue
            log += f"Line {n:3d}:" + TOO_LONG
        elif length > 255:
            log += f"Line {n:3d}:" + TOO_LONG
        elif dialect == "excel-tab":
            # At most one comma in each of the ten random cells: never the 32
            # that would make it a comma line.
            log += f"Line {n:3d}:" + SEPARATED
        elif ";" in values["secret"]:
            log += f"Line {n:3d}:" + SEMICOLON
        else:
            accepted.append(values)
    return log + SUCCESS, accepted


def written(name, value):
    """The key and value a section holds for a column's cell, as the text
    before and after the first " = " of its line."""
    if name == "number":
        return "cid_number", value
    if name == "dial rule":
        return "context", "DLPN_" + value
    if name in LISTS:
        value = value.replace(";", ",")
        if name == "allow":
            return name, value
        return name + " ", value or "1"
    return name, value


def sections(users):
    """number -> {key: value} of every section."""
    found = {}
    for part in users.split("\n\n[")[1:]:
        number, _, body = part.partition("]\n")
        settings = {}
        for line in body.split("\n"):
            key, sep, value = line.partition(" = ")
            if sep:
                settings[key] = value
        found[number] = settings
    return found


def check(dialect, seed, upload, users_path, log_path):
    text, lines = generate(dialect, seed)
    problems = []
    with open(upload, "rb") as f:
        if f.read() != text:
            problems.append("the upload is not the one written")
    want_log, accepted = expected(dialect, text, lines)
    with open(log_path, encoding="utf-8", errors="replace") as f:
        log = f.read()
    if log != want_log:
        problems.append(f"run log\n  got:  {log!r}\n  want: {want_log!r}")
    try:
        with open(users_path, encoding="utf-8") as f:
            users = f.read()
    except FileNotFoundError:
        users = ""
    got = sections(users)
    if list(got) != [v["number"] for v in accepted]:
        problems.append(f"sections {list(got)} for accepted rows {[v['number'] for v in accepted]}")
    for values in accepted:
        settings = got.get(values["number"], {})
        for name in NAMES:
            if name in ("deny", "permit"):  # empty: not written
                continue
            key, want = written(name, values[name])
            if settings.get(key) != want:
                problems.append(f"{values['number']} {name}: {settings.get(key)!r}, cell {values[name]!r}")
    for p in problems:
        print(f"{dialect} seed {seed}: {p}", file=sys.stderr)
    return 1 if problems else 0


def main(args):
    if len(args) == 4 and args[0] == "write":
        text, _ = generate(args[1], int(args[2]))
        with open(args[3], "wb") as f:
            f.write(text)
        return 0
    if len(args) == 6 and args[0] == "check":
        return check(args[1], int(args[2]), args[3], args[4], args[5])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
