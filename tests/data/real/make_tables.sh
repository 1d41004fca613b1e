#!/usr/bin/env bash
# Makes the real tables of this folder with Debian's ncbi-blast+,
# diamond-aligner and mmseqs2, from the simulated reads of simulate_reads.py,
# each tool with its default tabular columns (the 12 "std" columns):
#   blastn_r1.tsv, blastn_r2.tsv  blastn -outfmt 6, R1 and R2 with the same names
#   blastn_r1.outfmt7.tsv         blastn -outfmt 7 of R1: the same hits, with
#                                 the "# Fields:" header lines
#   diamond_dots.tsv              diamond blastx, names ending in .1 and .2
#   mmseqs_unders.tsv             mmseqs easy-search (nucleotides), names
#                                 ending in _1 and _2, identity a fraction
# and with columns of one's own choosing:
#   blastn_chunks_r1.tsv, _r2.tsv blastn -outfmt "6 qseqid sseqid pident length
#                                 evalue bitscore staxids qcovhsp", the database
#                                 in two chunks, one table after the other
#   blastn_chunk1_r1.outfmt7.tsv  the same columns with -outfmt 7, R1, chunk 1
#   diamond_simple.tsv, diamond_verbose.tsv  diamond blastx with --header
#                                 simple and verbose, custom --outfmt 6
#   mmseqs_mode4.tsv              mmseqs --format-mode 4, fident and qcov
# and the expected reports beside them (*.out), from the plain model
# tests/tools/reference_model.py.
#   tests/data/real/make_tables.sh [DIR]
# writes them to DIR, by default this folder (CI makes them again elsewhere
# and compares).
set -euo pipefail
src=$(cd "$(dirname "$0")" && pwd)
mkdir -p "${1:-$src}"
here=$(cd "${1:-$src}" && pwd)
model="$src/../../tools/reference_model.py"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
python3 "$src/simulate_reads.py" .
makeblastdb -in genes.fna -dbtype nucl -out genes > /dev/null
for m in 1 2; do
  blastn -task megablast -query r$m.fa -db genes -outfmt 6 -max_target_seqs 5 > "$here/blastn_r$m.tsv"
done
blastn -task megablast -query r1.fa -db genes -outfmt 7 -max_target_seqs 5 > "$here/blastn_r1.outfmt7.tsv"
diamond makedb --quiet --in genes.faa -d genes
diamond blastx --quiet --threads 1 -q dots.fa -d genes -o "$here/diamond_dots.tsv"
mmseqs easy-search unders.fa genes.fna mmseqs_unders.tsv tmp --search-type 3 --threads 1 -v 1
cp mmseqs_unders.tsv "$here/mmseqs_unders.tsv"
# Columns of one's own choosing. blastn: the database in two chunks with a
# taxonomy id, each chunk's table after the other's (as a cluster's jobs
# write them), and -outfmt 7 of R1's first chunk; DIAMOND with --header
# simple and verbose; MMseqs2 with --format-mode 4 and fractions.
awk '/^>/ { n++ } { print > (n % 2 ? "chunk1.fna" : "chunk2.fna") }' genes.fna
for c in 1 2; do makeblastdb -in chunk$c.fna -dbtype nucl -out chunk$c -taxid 1050 > /dev/null; done
cols="qseqid sseqid pident length evalue bitscore staxids qcovhsp"
for m in 1 2; do
  for c in 1 2; do blastn -task megablast -query r$m.fa -db chunk$c -outfmt "6 $cols" -max_target_seqs 5; done \
    > "$here/blastn_chunks_r$m.tsv"
done
blastn -task megablast -query r1.fa -db chunk1 -outfmt "7 $cols" -max_target_seqs 5 > "$here/blastn_chunk1_r1.outfmt7.tsv"
for header in simple verbose; do
  # Written here first: the verbose header names the output file.
  diamond blastx --quiet --threads 1 -q dots.fa -d genes --header $header -o diamond_$header.tsv \
    --outfmt 6 qseqid sseqid pident length evalue bitscore qcovhsp
  cp diamond_$header.tsv "$here/diamond_$header.tsv"
done
mmseqs easy-search unders.fa genes.fna mmseqs_mode4.tsv tmp4 --search-type 3 --threads 1 -v 1 --format-mode 4 \
  --format-output query,target,fident,alnlen,evalue,bits,qcov
cp mmseqs_mode4.tsv "$here/mmseqs_mode4.tsv"
cd "$here"
python3 "$model" --fields std -1 blastn_r1.tsv -2 blastn_r2.tsv > blastn_r1_r2.out
python3 "$model" --fields std --marks .1,.2 diamond_dots.tsv > diamond_dots.out
python3 "$model" --fields std --marks _1,_2 mmseqs_unders.tsv > mmseqs_unders.out
python3 "$model" --columns "6 $cols" --fields qseqid,pident,evalue,staxids --min-identity 97 --keep best \
  -1 blastn_chunks_r1.tsv -2 blastn_chunks_r2.tsv > blastn_chunks.out
python3 "$model" --fields qseqid,pident,evalue,sseqid --min-bitscore 150 --max-evalue 1e-40 \
  -1 blastn_chunk1_r1.outfmt7.tsv -2 blastn_chunks_r2.tsv > blastn_chunk1_outfmt7.out
python3 "$model" -m .1,.2 --fields qseqid,pident,evalue,sseqid --min-qcov 90 --min-length 30 diamond_simple.tsv \
  > diamond_simple.out
python3 "$model" -m .1,.2 --fields qseqid,pident,evalue,sseqid --min-identity 60 --keep best diamond_verbose.tsv \
  > diamond_verbose.out
python3 "$model" -m _1,_2 --fields query,fident,evalue,target --min-identity 97 --min-qcov 100 mmseqs_mode4.tsv \
  > mmseqs_mode4.out
