#!/usr/bin/env python3
"""A slow, plain model of pairhits, written separately from it, used to make
the expected output of the real tables:
  python3 reference_model.py [--fields Q,A,B,T] [--marks M1,M2] TABLE...
  python3 reference_model.py [--fields Q,A,B,T] [--marks M1,M2] -1 TABLE... -2 TABLE...
With --summary F, --counts F, --unpaired F, --format tidy: the files beside
the report too (the summary as its row of figures only: the names'
classes, hit lines, skipped lines, report lines, targets), and the report
one value per column.

Lines end at LF, CR LF or a lone CR; fields are runs of non-TAB bytes; a line
needs as many fields as the largest of Q,A,B,T (default 1,3,7,9; std is
1,3,11,2) and no zero byte. The mate: without --marks or -1/-2, from "/1"
then "/2" anywhere in the name field, carried over from line to line, the
name being the field less two bytes (two at least); with --marks, the mark
that ends the field, taken off; in a -1 or -2 table, the table's, a final
mark of that mate taken off. A table's first line that is neither empty nor
a '#' line is a header line, and passed over, when its name field is a query
column's word (in any case) and neither value field it has is wholly a
number. Numbers are read by the C library's strtod and printed with %g;
names sort byte-wise.

With --columns WORDS (-outfmt words, "std" among them, or MMseqs2's words
separated by commas), or else the columns the first table names (its first
"# Fields:" line, or a first line of column words), or else the default
layout (with -f std, BLAST's std): --fields may name columns, and
--min-identity, --max-evalue, --min-bitscore, --min-length, --min-qcov drop
each hit line whose column is not wholly a number (strtod, not NaN) or lies
beyond the threshold (percent thresholds on fident and qcov are divided by
100); a dropped line still moves the mate. --keep best keeps, per read, mate
and target, the hit of highest bit score, then lowest e-value, then the
first, in the first's place. The summary then has filtered lines after
skipped lines.
"""
import ctypes
import re
import sys

libc = ctypes.CDLL(None)
libc.strtod.restype = ctypes.c_double


def num(b):
    return libc.strtod(ctypes.c_char_p(b), None)


QUERY_WORDS = {b"qseqid", b"qacc", b"qaccver", b"qgi", b"query", b"qheader", b"query id",
               b"query acc.ver", b"query acc.", b"query gi", b"qtitle", b"query title"}


def whole_number(b):
    text = ctypes.create_string_buffer(b)
    end = ctypes.c_char_p()
    strtod = libc.strtod
    strtod.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_char_p)]
    strtod(ctypes.addressof(text), ctypes.byref(end))
    used = ctypes.cast(end, ctypes.c_void_p).value - ctypes.addressof(text)
    return used > 0 and b[used:].strip() == b""


STD = "qseqid sseqid pident length mismatch gapopen qstart qend sstart send evalue bitscore".split()
DEFAULT = "qseqid sseqid pident length mismatch gapopen evalue bitscore staxids".split()
# What the thresholds and the best hit read: word -> (quantity, a fraction).
MEASURES = {"pident": ("identity", False), "fident": ("identity", True), "evalue": ("evalue", False),
            "bitscore": ("bitscore", False), "bits": ("bitscore", False), "length": ("length", False),
            "alnlen": ("length", False), "qcovhsp": ("qcov", False), "qcovs": ("qcov", False),
            "qcov": ("qcov", True)}
# The "# Fields:" descriptions of BLAST and DIAMOND that the real tables use.
DESCRIPTIONS = {"query id": "qseqid", "subject id": "sseqid", "% identity": "pident",
                "alignment length": "length", "evalue": "evalue", "bit score": "bitscore",
                "subject tax ids": "staxids", "% query coverage per hsp": "qcovhsp",
                "mismatches": "mismatch", "gap opens": "gapopen", "q. start": "qstart", "q. end": "qend",
                "s. start": "sstart", "s. end": "send", "query acc.ver": "qaccver", "subject acc.ver": "saccver",
                "Query ID": "qseqid", "Subject ID": "sseqid", "Percentage of identical matches": "pident",
                "Alignment length": "length", "Expected value": "evalue", "Bit score": "bitscore",
                "Query coverage per HSP": "qcovhsp"}
THRESHOLDS = {"--min-identity": ("identity", True), "--max-evalue": ("evalue", False),
              "--min-bitscore": ("bitscore", True), "--min-length": ("length", True),
              "--min-qcov": ("qcov", True)}


def own_columns(data):
    for ln in re.split(rb"\r\n|\r|\n", data):
        if not ln:
            continue
        text = ln.decode("latin-1")
        if text.startswith("# Fields:"):
            items = [x.strip() for x in text[len("# Fields:"):].split(",")]
            if items and items[-1] == "":
                items.pop()
            return [DESCRIPTIONS.get(x, "?") for x in items]
        if text.startswith("#"):
            continue
        words = [x for x in text.split("\t") if x]
        return words if all(w.lower() in MEASURES or w.lower() in QUERY_NAMES or w.isalpha() for w in words) \
            and any(w.lower() in QUERY_NAMES for w in words) else None
    return None


QUERY_NAMES = {"qseqid", "query", "qaccver", "qacc"}


def whole_finite(b):
    return whole_number(b) and num(b) == num(b)


def header(f):
    def field(k):
        return f[k] if k < len(f) else b""
    return field(q).lower() in QUERY_WORDS and not whole_number(field(ca)) and not whole_number(field(cb))


args = sys.argv[1:]
fields = [1, 3, 7, 9]
marks = None
tables = []  # (path, mate): mate 0 for a table given alone
files = {}  # --summary, --counts, --unpaired, --format: their values
columns = None
field_words = None
thresholds = []  # (quantity, at least, bound)
keep_best = False
while args:
    a = args.pop(0)
    if a in ("-f", "--fields"):
        v = args.pop(0)
        items = ("1,3,11,2" if v == "std" else v).split(",")
        field_words = items if not all(x.isdigit() for x in items) else None
        fields = [int(x) if x.isdigit() else 0 for x in items]
        std = v == "std"
    elif a == "--columns":
        v = args.pop(0)
        words = [x.strip() for x in v.split(",")] if "," in v else v.split()
        if words and words[0] in ("6", "7"):
            words.pop(0)
        columns = [w for x in words for w in (STD if x == "std" else [x])]
    elif a in THRESHOLDS:
        thresholds.append(THRESHOLDS[a] + (num(args.pop(0).encode()),))
    elif a == "--keep":
        keep_best = args.pop(0) == "best"
    elif a in ("-m", "--marks"):
        marks = [m.encode() for m in args.pop(0).split(",")]
    elif a in ("--summary", "--counts", "--unpaired", "--format"):
        files[a] = args.pop(0)
    elif a in ("-1", "-2"):
        tables.append((args.pop(0), int(a[1])))
    else:
        tables.append((a, 0))
if columns is None:
    for path, _ in tables:
        columns = own_columns(open(path, "rb").read(256 * 1024))
        if columns:
            break
if columns is None and (field_words or fields in ([1, 3, 7, 9], [1, 3, 11, 2])):
    columns = STD if fields == [1, 3, 11, 2] else DEFAULT
if field_words:
    fields = [int(x) if x.isdigit() else [c.lower() for c in columns].index(x.lower()) + 1 for x in field_words]


def column_of(quantity):
    for k, word in enumerate(columns):
        if MEASURES.get(word, (None,))[0] == quantity:
            return k, MEASURES[word][1]
    sys.exit("no column for " + quantity)


rules = []  # (field, at least, bound)
for quantity, at_least, bound in thresholds:
    k, fraction = column_of(quantity)
    rules.append((k, at_least, bound / 100 if fraction and quantity in ("identity", "qcov") else bound))
if keep_best:
    score_at, evalue_at = column_of("bitscore")[0], column_of("evalue")[0]


def value(f, k, missing):
    return num(f[k]) if k < len(f) and whole_finite(f[k]) else missing


filtered = 0
q, ca, cb, t = (k - 1 for k in fields)
needed = max(fields)
mate = 0
recs = {}
complete = skipped = 0
for path, table_mate in tables:
    data = open(path, "rb").read()
    lines = re.split(rb"\r\n|\r|\n", data)
    if lines and lines[-1] == b"":
        lines.pop()
    at_top = True
    for ln in lines:
        f = [x for x in ln.split(b"\t") if x]
        if at_top and ln and not ln.startswith(b"#"):
            at_top = False
            if header(f):
                continue
        name = None
        if table_mate != 0:
            mate = table_mate
            if len(f) >= needed:
                mark = (marks or [b"/1", b"/2"])[mate - 1]
                name = f[q][:-len(mark)] if f[q].endswith(mark) else f[q]
        elif marks is not None:
            mate = 0
            if len(f) >= needed:
                for m, mark in ((1, marks[0]), (2, marks[1])):
                    if f[q].endswith(mark):
                        mate, name = m, f[q][:-len(mark)]
                if mate == 0:
                    name = None
        else:
            if len(f) > q:
                if b"/1" in f[q]:
                    mate = 1
                if b"/2" in f[q]:
                    mate = 2
            if len(f) >= needed and len(f[q]) >= 2:
                name = f[q][:-2]
        if name is None or b"\0" in ln or (table_mate != 0 or marks is not None) and name == b"":
            if ln and not ln.startswith(b"#"):
                skipped += 1
            continue
        complete += 1
        if any(value(f, k, None) is None or (value(f, k, 0) < bound if at_least else value(f, k, 0) > bound)
               for k, at_least, bound in rules):
            filtered += 1
            continue
        r = recs.setdefault(name, ([], []))
        lst = r[0] if mate == 1 else r[1]
        rank = (value(f, score_at, float("-inf")), -value(f, evalue_at, float("inf"))) if keep_best else None
        kept = [k for k, (x, _, _, _) in enumerate(lst) if x == f[t]]
        if kept:
            if keep_best and rank > lst[kept[0]][3]:
                lst[kept[0]] = (f[t], num(f[ca]), num(f[cb]), rank)
            continue
        lst.append((f[t], num(f[ca]), num(f[cb]), rank))
out = sys.stdout.buffer
tidy = files.get("--format") == "tidy"
if tidy:
    named = (q, ca, cb, t) in ((0, 2, 6, 8), (0, 2, 10, 1))
    va, vb = (b"pident", b"evalue") if named else (b"field%d" % (ca + 1), b"field%d" % (cb + 1))
    if columns and (field_words or thresholds or keep_best):  # the columns' own names
        va = columns[ca].encode() if ca < len(columns) and columns[ca] != "?" else va
        vb = columns[cb].encode() if cb < len(columns) and columns[cb] != "?" else vb
    out.write(b"read\ttarget\t%s_1\t%s_2\t%s_1\t%s_2\n" % (va, va, vb, vb))
classes = [0, 0, 0, 0]  # concordant, discordant, mate 1 only, mate 2 only
per_target = {}  # target: [pairs, unique pairs]
unpaired = []
report_lines = 0
for name in sorted(recs):
    a, b = recs[name]
    common = []
    for t1, c3, c7, _ in a:
        for t2, d3, d7, _ in b:
            if t1 == t2:
                common.append(t1)
                g = [b"%g" % v for v in (c3, d3, c7, d7)]
                if tidy:
                    out.write(b"\t".join([name, t1] + g) + b"\n")
                else:
                    out.write(b"%s\t%s,%s\t%s,%s\t%s\n" % (name, g[0], g[1], g[2], g[3], t1))
    for t1 in common:
        per_target.setdefault(t1, [0, 0])[0] += 1
        if len(common) == 1:
            per_target[t1][1] += 1
    report_lines += len(common)
    c = 0 if common else 1 if a and b else 2 if a else 3
    classes[c] += 1
    if c:
        unpaired.append(b"%s\t%s\n" % (name, [b"", b"discordant", b"mate1_only", b"mate2_only"][c]))
if "--counts" in files:
    with open(files["--counts"], "wb") as f:
        f.write(b"target\tpairs\tunique_pairs\n")
        for target, (n, u) in sorted(per_target.items(), key=lambda kv: (-kv[1][0], kv[0])):
            f.write(b"%s\t%d\t%d\n" % (target, n, u))
if "--unpaired" in files:
    with open(files["--unpaired"], "wb") as f:
        f.write(b"".join(unpaired))
if "--summary" in files:
    with open(files["--summary"], "w") as f:
        figures = [sum(classes)] + classes + [complete, skipped] + ([filtered] if thresholds else []) + \
            [report_lines, len(per_target)]
        f.write("\t".join(str(n) for n in figures) + "\n")
