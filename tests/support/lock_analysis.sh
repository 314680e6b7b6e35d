#!/bin/sh
# Proves that Clang's lock analysis is on and sees what our lock types say: case 0 of the fixture
# must compile without a word, every other case must fail with a thread-safety error.
#   tests/support/lock_analysis.sh CLANG SOURCE_DIR
clang=$1
src=$2
fixture="$src/tests/unit/lock_analysis_cases.cpp"
cases=$(grep -cE '^#(el)?if LOCK_CASE == [1-9]' "$fixture")
flags="-std=c++20 -fsyntax-only -Wthread-safety -Werror=thread-safety -I$src/internal"
status=0
out=$("$clang" $flags -DLOCK_CASE=0 "$fixture" 2>&1)
if [ $? -ne 0 ] || [ -n "$out" ]; then
    echo "case 0 (correct locking) does not compile cleanly:"
    echo "$out"
    status=1
fi
i=1
while [ "$i" -le "$cases" ]; do
    out=$("$clang" $flags -DLOCK_CASE=$i "$fixture" 2>&1)
    rc=$?
    if [ $rc -eq 0 ]; then
        echo "case $i compiles: the analysis missed its fault"
        status=1
    elif ! echo "$out" | grep -q -- '-Werror,-Wthread-safety'; then
        echo "case $i fails for another reason than the lock analysis:"
        echo "$out"
        status=1
    fi
    i=$((i + 1))
done
[ $status -eq 0 ] && echo "lock analysis: case 0 accepted, cases 1-$cases refused"
exit $status
