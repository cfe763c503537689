#!/usr/bin/env bash
# Builds everything and runs every test: the unit tests, the host-side tests that load the built
# Qelta.vst3, and the unit tests once more under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

scripts/setup.sh

scripts/build.sh build
ctest --test-dir build --output-on-failure -j "$(nproc)"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
scripts/build.sh build-sanitize -DQELTA_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -- qelta_tests
ctest --test-dir build-sanitize --output-on-failure -j "$(nproc)"
