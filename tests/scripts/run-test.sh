#!/usr/bin/env bash
# scripts/run as a person runs it in a terminal, on the built dev programs
# (its build steps stand aside): the sample on the simulated instrument, a
# camera library chosen beforehand, then Ctrl+C. The chosen library is the
# one loaded; Ctrl+C reaches Corvane, not the simulator, so Corvane closes
# with its instrument still there (no failed read of COM1), and the
# simulator goes after it.
#   run-test.sh REPOSITORY BUILD-DIR
set -uo pipefail
repo=${1:?usage: run-test.sh REPOSITORY BUILD-DIR}
build=${2:?usage: run-test.sh REPOSITORY BUILD-DIR}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*"; [ -n "${log:-}" ] && tail -n 20 "$log"; exit 1; }

# The build is there already: cmake does nothing here.
mkdir -p "$work/shim"
printf '#!/bin/sh\nexit 0\n' >"$work/shim/cmake"
chmod +x "$work/shim/cmake"
cp "$build/lib/sim/libatikcameras.so" "$work/chosen-libatikcameras.so"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data"
export QT_QPA_PLATFORM=offscreen PATH="$work/shim:$PATH"
export CORVANE_ATIK_LIBRARY="$work/chosen-libatikcameras.so"
unset CORVANE_SETTINGS CORVANE_SIM_MODEL
logs="$XDG_DATA_HOME/Velmar Verizireda/Corvane/Logs"

# A process group of its own with SIGINT as a terminal gives it (job control).
set -m
"$repo/scripts/run" --dev --sample >"$work/run.out" 2>&1 &
script=$!
set +m
for _ in $(seq 600); do
  log=$(ls "$logs"/*.log 2>/dev/null | head -n 1)
  [ -n "$log" ] && grep -q "Acquiring data for acquisition" "$log" && break
  sleep 0.1
done
grep -q "Acquiring data for acquisition" "${log:-/dev/null}" || fail "the sample's schedule did not start"
grep -qF "Loaded $CORVANE_ATIK_LIBRARY" "$log" || fail "the chosen camera library was not the one loaded"

kill -INT -- "-$script"  # Ctrl+C
for _ in $(seq 600); do
  kill -0 "$script" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$script" 2>/dev/null && fail "scripts/run did not end after Ctrl+C"
grep -q "Application is closing normally." "$log" || fail "Corvane did not close normally"
grep -q "ReadFile() failed" "$log" && fail "the simulator went before Corvane"
grep -q "Stopping" "$work/run.out" || fail "the simulator was not stopped after Corvane"
echo "scripts/run: the chosen library was loaded, and Ctrl+C closed Corvane before the simulator"
