#!/usr/bin/env bash
# Installs every Debian package that building, testing and benchmarking Qelta needs.
# Safe to run again: it asks apt only when something is missing, and then updates the lists once.
set -euo pipefail

packages=(
    build-essential cmake pkg-config ccache git
    juce-modules-source
    libflac-dev libvorbis-dev libogg-dev
    libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev
    libxtst-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth openbox
    nodejs fonts-jetbrains-mono
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

# Some Node.js builds bring npm with them; Debian's own nodejs needs the npm package beside it.
if ! command -v npm >/dev/null 2>&1 && ! dpkg-query -W -f='${Status}' npm 2>/dev/null | grep -q "install ok installed"; then
    missing+=(npm)
fi

install_fonts() {
    # The window's typefaces come from the npm registry at the versions the lock file pins.
    local fonts
    fonts="$(cd "$(dirname "$0")/../resources/fonts" && pwd)"
    if [ ! -f "$fonts/node_modules/.package-lock.json" ] || [ "$fonts/package-lock.json" -nt "$fonts/node_modules/.package-lock.json" ]; then
        echo "setup: installing the font packages"
        (cd "$fonts" && npm ci --no-audit --no-fund --loglevel=error)
    fi
}

if [ ${#missing[@]} -eq 0 ]; then
    echo "setup: every package is installed"
    install_fonts
    exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
    sudo_cmd=()
elif command -v sudo >/dev/null 2>&1; then
    sudo_cmd=(sudo)
else
    echo "setup: these packages are missing and there is no sudo to install them: ${missing[*]}" >&2
    exit 1
fi

echo "setup: installing ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
install_fonts
