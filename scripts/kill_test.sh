#!/usr/bin/env bash
# Kills a few hundred conversion runs at random moments (SIGTERM, SIGINT, SIGKILL; both
# build modes, both overwrite policies) and checks after each that every output is a
# complete PDF or absent. The test suite runs the same test with a few tens of runs.
# Usage: bash scripts/kill_test.sh [runs (300)] [build folder (build)] [seed]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-300}
build=${2:-build}
[ -x "$build/ravelpix" ] || { echo "build the tool first: $build/ravelpix is missing" >&2; exit 1; }
export RAVELPIX_KILL_RUNS=$runs RAVELPIX_BINARY=$PWD/$build/ravelpix
[ -n "${3:-}" ] && export RAVELPIX_KILL_SEED=$3
/usr/bin/python3 tests/e2e/test_interrupted_runs.py
