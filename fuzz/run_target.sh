#!/usr/bin/env bash
# One fuzz target for FUZZ_SECONDS (30 unless set), from its seed corpus in fuzz/corpus/<target>
# (which also holds every input that once broke something). New interesting inputs collect in
# <tree>/corpus/<target>; an input that breaks a property is saved in <tree>/crashes/<target> and
# the run fails.
#
#   fuzz/run_target.sh TARGET TREE
set -euo pipefail
target="$1"
tree="$2"
src="$(cd "$(dirname "$0")" && pwd)"
seconds="${FUZZ_SECONDS:-30}"
work="$tree/corpus/$target"
crashes="$tree/crashes/$target"
mkdir -p "$work" "$crashes"
# Run from the tree (a target that writes files keeps them in the temporary folder).
cd "$tree"
if ! ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        "$tree/bin/$target" "$work" "$src/corpus/$target" \
        -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$crashes/" -print_final_stats=1 >"$tree/$target.log" 2>&1; then
    tail -40 "$tree/$target.log"
    echo "$target: broken by $(ls -t "$crashes" | head -1) (in $crashes)"
    exit 1
fi
grep -E "stat::number_of_executed_units|cov:" "$tree/$target.log" | tail -2 | sed "s/^/  /"
