#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build vexbench (`build`) or to
# build and test it (`test`, the default: the browser, FUSE, fuzzing and the
# network file server rig come on top).
# Usage: scripts/install-deps.sh [build|test]
set -euo pipefail
packages=(cmake g++ make libncurses-dev ncurses-base)
if [ "${1:-test}" != build ]; then
    packages+=(libgtest-dev libgmock-dev libbenchmark-dev
               tmux strace libpng-dev chromium pkg-config libfuse3-dev fuse3
               clang libclang-rt-14-dev
               glusterfs-server glusterfs-client iproute2)
fi
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
((${#missing[@]})) || exit 0
echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
        echo "vexbench needs these packages: ${missing[*]}; run this script as root or install sudo." >&2
        exit 1
    fi
    sudo_cmd=(sudo)
fi
"${sudo_cmd[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q "${missing[@]}"
