#!/usr/bin/env bash
# Runs a test; when the leak checker's own tracer crashes while stopping the process's
# threads at exit (it can, on a loaded machine, with the OpenGL driver's worker threads
# still ending), the run says nothing about the test, so it is run once more. Any other
# failure stands.
set -u
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
"$@" > >(tee "$log") 2>&1
rc=$?
wait
if [ "$rc" -ne 0 ] && grep -q "Tracer caught signal" "$log"; then
    echo "rerun-on-tracer-fault: the leak checker's tracer crashed; running the test again" >&2
    exec "$@"
fi
exit "$rc"
