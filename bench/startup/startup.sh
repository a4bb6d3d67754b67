#!/usr/bin/env bash
# Start-up time to the main page's load event, resident memory after load and binary size of the
# client, each against the smallest WebKitGTK program showing the same page (bench_minimal_webview).
# Runs its own X server (Xvfb) and the demo service on 127.0.0.1; needs the targets kavo and
# bench_minimal_webview built in BUILD_DIR.
#
# Usage: bench/startup/startup.sh BUILD_DIR [--runs N]
set -euo pipefail
build=${1:?usage: startup.sh BUILD_DIR [--runs N]}
shift
here=$(cd "$(dirname "$0")" && pwd)
exec python3 "$here/startup_bench.py" "$build" "$@"
