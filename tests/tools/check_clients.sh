#!/usr/bin/env bash
# The clients of the files beside the report, run as users run them:
# - Debian's MultiQC over the summaries of two runs: its General Statistics
#   (multiqc_data) hold both samples' figures, as the summaries give them;
# - pandas (Debian's python3-pandas, so /usr/bin/python3) over a tidy
#   report: numbers as numbers, the values of the default report;
# - seqkit, as the README shows, pulling both mates of the reads that did
#   not pair out of the reads the real tables were made from.
#   tests/tools/check_clients.sh BUILD_DIR
set -euo pipefail
bin=$(cd "$1" && pwd)
real=$(cd "$(dirname "$0")/../data/real" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

"$bin/pairhits" -f std -m .1,.2 --summary dots_mqc.tsv --unpaired dots.unpaired "$real/diamond_dots.tsv" > dots.pairs
"$bin/pairhits" -f std -m .1,.2 --format tidy "$real/diamond_dots.tsv" > dots.tidy
mkdir results
"$bin/pairhits" -f std -1 "$real/blastn_r1.tsv" -2 "$real/blastn_r2.tsv" --summary results/blastn_mqc.tsv \
  --unpaired blastn.unpaired > /dev/null
mv dots_mqc.tsv results/
multiqc --quiet --outdir report results > multiqc.log 2>&1 || { cat multiqc.log; exit 1; }
python3 - report/multiqc_data/multiqc_general_stats.txt results/dots_mqc.tsv results/blastn_mqc.tsv <<'PY'
import csv, sys
rows = {r["Sample"]: r for r in csv.DictReader(open(sys.argv[1]), delimiter="\t")}
for path in sys.argv[2:]:
    lines = [l for l in open(path) if not l.startswith("#")]
    names, values = (l.rstrip("\n").split("\t") for l in lines)
    sample = values[0]
    assert sample in rows, f"{sample} not in MultiQC's General Statistics: {sorted(rows)}"
    for name, value in zip(names[1:], values[1:]):
        column = [c for c in rows[sample] if c.endswith("-" + name)]
        assert len(column) == 1, f"{name}: {column}"
        assert float(rows[sample][column[0]]) == float(value), f"{sample} {name}: {rows[sample][column[0]]} != {value}"
print(f"multiqc: General Statistics hold {len(sys.argv) - 2} samples' figures: {', '.join(sorted(rows))}")
PY

/usr/bin/python3 - dots.tidy dots.pairs <<'PY'
import sys
import numpy
import pandas as pd
tidy = pd.read_csv(sys.argv[1], sep="\t")
assert list(tidy.columns) == ["read", "target", "pident_1", "pident_2", "evalue_1", "evalue_2"], list(tidy.columns)
for c in tidy.columns[2:]:
    assert pd.api.types.is_float_dtype(tidy[c]) or pd.api.types.is_integer_dtype(tidy[c]), (c, tidy[c].dtype)
pairs = pd.read_csv(sys.argv[2], sep="\t", header=None, names=["read", "pident", "evalue", "target"], dtype=str)
assert len(pairs) == len(tidy)
for col, name in (("pident", "pident"), ("evalue", "evalue")):
    split = pairs[col].str.split(",", expand=True).astype(float)
    # pandas' default parser may round the last bit otherwise than strtod.
    for k in (0, 1):
        assert numpy.allclose(split[k].values, tidy[f"{name}_{k + 1}"].values, rtol=1e-14, atol=0), (name, k)
assert (pairs["read"].values == tidy["read"].values).all() and (pairs["target"].values == tidy["target"].values).all()
print(f"pandas: {len(tidy)} tidy rows, numbers as numbers, the default report's values")
PY

mkdir reads
python3 "$real/simulate_reads.py" reads > /dev/null
# --marks .1,.2: both mates' IDs are NAME.1 and NAME.2, in one file here.
cut -f 1 dots.unpaired | awk '{ print $0 ".1"; print $0 ".2" }' > ids.txt
seqkit grep -f ids.txt reads/dots.fa -o dots.unpaired.fa 2> /dev/null
[ "$(grep -c '^>' dots.unpaired.fa)" = "$((2 * $(wc -l < dots.unpaired)))" ]
# -1 / -2 with Illumina names: the name itself in each mate's file.
cut -f 1 blastn.unpaired > ids.txt
seqkit grep -f ids.txt reads/r1.fa -o unpaired_R1.fa 2> /dev/null
seqkit grep -f ids.txt reads/r2.fa -o unpaired_R2.fa 2> /dev/null
[ "$(grep -c '^>' unpaired_R1.fa)" = "$(wc -l < blastn.unpaired)" ]
[ "$(grep -c '^>' unpaired_R2.fa)" = "$(wc -l < blastn.unpaired)" ]
echo "seqkit: both mates of $(wc -l < dots.unpaired) and $(wc -l < blastn.unpaired) unpaired reads"
