#!/bin/sh
# Runs a Windows test program under Wine, its output passed on through a file once it has ended.
# Wine can leave a process behind after the program (a headless console host of a console program
# the test started and ended) that holds the program's stdout and stderr: a reader of a pipe, as
# ctest is, would then wait for the pipe's end for good although the program has long exited.
out=$(mktemp "${TMPDIR:-/tmp}/brivel-wine-run.XXXXXX") || exit 125
wine "$@" >"$out" 2>&1
rc=$?
cat "$out"
rm -f "$out"
exit "$rc"
