#!/usr/bin/env bash
# Installs every Debian package that building, testing and running the demo need.
# Idempotent: when everything is present already it returns without touching apt.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake pkg-config git ca-certificates patch
  # plug-in framework and what its Linux build links
  juce-modules-source
  libasound2-dev libjack-jackd2-dev ladspa-sdk libcurl4-openssl-dev libfreetype-dev
  libfontconfig1-dev libx11-dev libxcomposite-dev libxcursor-dev libxext-dev
  libxinerama-dev libxrandr-dev libxrender-dev libgtk-3-dev libglu1-mesa-dev
  mesa-common-dev
  # link
  libzmq3-dev cppzmq-dev libsodium-dev
  # discovery and the private daemon the tests run
  libavahi-compat-libdnssd-dev libavahi-client-dev avahi-daemon avahi-utils dbus libnss-mdns iproute2
  iptables procps psmisc
  # display for editor tests and the demo
  xvfb xauth openbox imagemagick x11-utils xdotool
  # font conversion
  python3-fonttools python3-brotli
  # system fonts for what the embedded ones lack, which the tests draw: Greek, Cyrillic
  # and the Latin letters Assistant has not (DejaVu Sans, 1.1 MB), and CJK (WenQuanYi
  # Micro Hei, 1.6 MB, the smallest CJK sans in Debian)
  fonts-dejavu-core fonts-wqy-microhei
  # tests, benchmarks, sanitizers and fuzzing (clang with its runtimes; llvm for
  # llvm-symbolizer, which gives the sanitizers' reports their file and line)
  googletest libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev llvm
  valgrind
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  SUDO=sudo
else
  SUDO=
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
