#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build vexbench (`build`), to
# build and test it (`test`, the default: the browser, FUSE, fuzzing and the
# network file server rig come on top), or to run the benchmarks as well
# (`bench`: fio, the tool the TIMED operations are compared with).
# Usage: scripts/install-deps.sh [build|test|bench]
set -euo pipefail
# Open MPI: vexbench-run's fleet, a run of many stations under mpirun.
packages=(cmake g++ make libncurses-dev ncurses-base nlohmann-json3-dev openmpi-bin libopenmpi-dev)
# python3-jsonschema: the tests hold every precise record to its schema.
if [ "${1:-test}" != build ]; then
    packages+=(libgtest-dev libgmock-dev libbenchmark-dev
               tmux strace libpng-dev chromium pkg-config libfuse3-dev fuse3
               clang libclang-rt-14-dev
               glusterfs-server glusterfs-client iproute2
               samba smbnetfs sshfs openssh-server
               groff-base dpkg-dev lintian clang-format-14 lld python3 python3-jsonschema)
fi
[ "${1:-test}" = bench ] && packages+=(fio)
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
