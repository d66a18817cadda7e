#!/bin/sh
# measure-decode.sh [BUILD_DIR] — instructions per decoded byte of decode-i386 and of
# decode-i386-literal over the benchmark carriers, counted by callgrind over the whole run.
set -e
b=${1:-build}/bench
for carrier in perf-corpus.exe perf-corpus-greedy.exe; do
    [ -f "$b/$carrier" ] || continue
    for p in decode-i386 decode-i386-literal; do
        out=$(mktemp)
        "$b/$p" "$b/$carrier" >/dev/null
        valgrind --tool=callgrind --callgrind-out-file="$out" "$b/$p" "$b/$carrier" >/dev/null 2>&1
        ir=$(callgrind_annotate "$out" 2>/dev/null | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1 }')
        rm -f "$out"
        echo "$carrier $p: $ir instructions, $(echo "scale=1; $ir / 1474560" | bc) per decoded byte"
    done
done
