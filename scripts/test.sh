#!/usr/bin/env bash
# Builds everything and runs every test: the unit tests, the host-side tests that load the built
# Qelta.vst3, the unit tests once more under AddressSanitizer and UndefinedBehaviorSanitizer, and the
# tests that start threads under ThreadSanitizer (the suites listed in tests/thread-suites.txt).
# Window tests need an X display: without one, a private Xvfb with a window manager serves every tree
# and stops at exit.
set -euo pipefail

. "$(dirname "$0")/not-under-sudo.sh"

root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

scripts/setup.sh

xvfb_pid=""
wm_pid=""
stop_display() {
    for pid in "$wm_pid" "$xvfb_pid"; do
        if [ -n "$pid" ]; then
            kill "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
        fi
    done
}
trap stop_display EXIT
trap 'exit 130' INT TERM

start_display() {
    if [ -n "${DISPLAY:-}" ]; then
        return
    fi

    # Xvfb picks a free display number itself and reports it, so parallel runs never collide.
    local number_file
    number_file="$(mktemp)"
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
    xvfb_pid=$!

    for _ in $(seq 100); do
        if [ -s "$number_file" ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then
            break
        fi
        sleep 0.1
    done

    local number
    number="$(tr -dc '0-9' < "$number_file")"
    rm -f "$number_file"
    if [ -z "$number" ]; then
        echo "test: could not start Xvfb for the window tests" >&2
        exit 1
    fi

    export DISPLAY=":$number"
    echo "test: window tests use Xvfb on display $DISPLAY"

    # Keyboard focus and menus behave as on a desktop only under a window manager.
    openbox >/dev/null 2>&1 &
    wm_pid=$!
}

# One gtest filter from the thread-suite list: a suite name a line, '#' starts a comment.
thread_filter() {
    sed -e 's/#.*//' -e 's/[[:space:]]//g' tests/thread-suites.txt | awk 'NF { printf "%s%s.*", sep, $0; sep = ":" }'
}

# The sanitizer trees build at -O1 with line tables only: JUCE's largest modules then compile in about half
# the time of -O2 with full debug information, and the reports still name files and lines.
sanitizer_flags=(
    -DCMAKE_BUILD_TYPE=RelWithDebInfo
    "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
)

start_display

scripts/build.sh build
ctest --test-dir build --output-on-failure -j "$(nproc)"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
scripts/build.sh build-sanitize -DQELTA_SANITIZE=ON "${sanitizer_flags[@]}" -- qelta_tests
ctest --test-dir build-sanitize --output-on-failure -j "$(nproc)"

filter="$(thread_filter)"
if [ -z "$filter" ]; then
    echo "test: tests/thread-suites.txt names no suite" >&2
    exit 1
fi
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/tsan.supp"
scripts/build.sh build-tsan -DQELTA_TSAN=ON "${sanitizer_flags[@]}" -- qelta_tests
build-tsan/tests/qelta_tests --gtest_filter="$filter"
