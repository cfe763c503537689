#!/usr/bin/env bash
# run.sh and test.sh started through sudo (root, with SUDO_USER naming a user) stop at once with a message
# and leave nothing behind: no file in the checkout or in HOME, and no installer or build tool called.
# Usage: SudoGuardTest.sh <checkout>. Skipped (77) when not run as root.
set -euo pipefail

checkout="$1"
if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: only root can start the scripts as sudo would"
    exit 77
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/copy" "$work/home" "$work/bin"
cp -R "$checkout/scripts" "$work/copy/"

# Every tool the scripts would run first leaves a mark, so a guard that comes too late shows.
for tool in apt-get sudo dpkg-query npm cmake ctest Xvfb openbox; do
    printf '#!/bin/sh\necho "%s $*" >> "%s/called"\n' "$tool" "$work" > "$work/bin/$tool"
    chmod +x "$work/bin/$tool"
done

failures=0
for script in run.sh test.sh; do
    before="$(cd "$work" && find copy home | sort)"
    status=0
    (cd "$work/copy" && env HOME="$work/home" SUDO_USER=producer PATH="$work/bin:$PATH" \
        bash "scripts/$script" > "$work/out" 2> "$work/err") || status=$?
    after="$(cd "$work" && find copy home | sort)"

    if [ "$status" -eq 0 ]; then
        echo "FAIL: $script under sudo exited 0"; failures=$((failures + 1))
    fi
    if ! grep -q "run this without sudo, as producer" "$work/err"; then
        echo "FAIL: $script under sudo printed no guidance; stderr was:"; cat "$work/err"; failures=$((failures + 1))
    fi
    if [ "$before" != "$after" ]; then
        echo "FAIL: $script under sudo changed files:"; diff <(echo "$before") <(echo "$after") || true
        failures=$((failures + 1))
    fi
    if [ -e "$work/called" ]; then
        echo "FAIL: $script under sudo ran:"; cat "$work/called"; rm -f "$work/called"; failures=$((failures + 1))
    fi
done

# Root's own run (CI, a container) and a sudo to root itself pass the guard.
for user in "" root; do
    status=0
    (cd "$work/copy" && env HOME="$work/home" SUDO_USER="$user" bash -c '. scripts/not-under-sudo.sh; echo passed') \
        > "$work/out" 2>&1 || status=$?
    if [ "$status" -ne 0 ] || ! grep -q passed "$work/out"; then
        echo "FAIL: the guard stopped root with SUDO_USER='$user':"; cat "$work/out"; failures=$((failures + 1))
    fi
done

[ "$failures" -eq 0 ] && echo "sudo guard: every case passed"
exit "$failures"
