#!/usr/bin/env bash
# Installs what is missing, builds the release plug-in and standalone program, installs Qelta.vst3
# into ~/.vst3 and starts the standalone Qelta.
set -euo pipefail

. "$(dirname "$0")/not-under-sudo.sh"

root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

scripts/setup.sh
scripts/build.sh build -- Qelta_VST3 Qelta_Standalone

artefacts="build/Qelta_artefacts/Release"
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Qelta.vst3"
cp -R "$artefacts/VST3/Qelta.vst3" "$HOME/.vst3/"
echo "Installed $HOME/.vst3/Qelta.vst3"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display found: the standalone program is built at $artefacts/Standalone/Qelta but cannot open a window here."
    exit 0
fi

exec "$artefacts/Standalone/Qelta"
