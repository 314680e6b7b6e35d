#!/bin/sh
# Fails when a process that this build tree's tests started is still running, and ends it:
# every test process carries BRIVEL_TEST_TREE=<tree> in its environment, and so does whatever it
# starts (services, stand-in cores, their query tools).
#   tests/support/no_leftovers.sh TREE
mark="BRIVEL_TEST_TREE=$1"
left=""
for env in /proc/[0-9]*/environ; do
    pid=${env#/proc/}
    pid=${pid%/environ}
    [ "$pid" = "$$" ] && continue
    if tr '\0' '\n' <"$env" 2>/dev/null | grep -qxF "$mark"; then
        left="$left $pid"
        echo "left running: $pid $(tr '\0' ' ' </proc/"$pid"/cmdline 2>/dev/null)"
    fi
done
[ -z "$left" ] && exit 0
# shellcheck disable=SC2086
kill -9 $left 2>/dev/null
exit 1
