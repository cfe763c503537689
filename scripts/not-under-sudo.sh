# Sourced first by run.sh and test.sh. Started through sudo, they would build as root into a checkout the
# user owns, install the plug-in into root's home where no host of the user's looks, and start the program
# with root's settings; so they stop before touching anything. Root itself (CI, a container) runs them as
# they stand, and setup.sh asks for sudo on its own, only to install packages.
if [ "$(id -u)" -eq 0 ] && [ -n "${SUDO_USER:-}" ] && [ "${SUDO_USER}" != "root" ]; then
    echo "$(basename "$0"): run this without sudo, as ${SUDO_USER}: it asks for sudo itself, only to install missing packages." >&2
    exit 1
fi
