#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing Quillmere needs,
# and any further ones a script names as arguments (the fuzz build's tools),
# only those that are missing, so a second run does nothing.
set -euo pipefail

packages=(
  g++ clang-16 cmake ninja-build pkg-config ccache
  libclang-rt-16-dev  # clang's sanitizer and libFuzzer runtimes (the test build, the fuzz build)
  llvm-16             # its symbolizer, which puts file and line on a sanitizer's report
  libssl-dev libicu-dev libplist-dev libplist-utils libexpat1-dev
  libcurl4-openssl-dev
  libavahi-client-dev  # local-network discovery through avahi-daemon
  avahi-daemon  # tests only: a private daemon inside a network namespace of their own
  dbus-daemon   # tests only: the private daemon's own system bus
  iproute2      # tests only: bringing up the namespace's loopback
  libgtest-dev libgmock-dev libbenchmark-dev
  rapidjson-dev nlohmann-json3-dev
  libsimdjson-dev  # benchmarks only: the fastest JSON reader on record, measured beside ours
  python3 python3-cryptography
  desktop-file-utils appstream  # tests only: checking the installed desktop entry and metainfo
  qt6-base-dev      # the window (Qt 6 Widgets) and its tests (Qt Test)
  qt6-svg-dev libqt6svg6  # the app's drawn icons
  xdg-utils         # the app's opener (xdg-open): developer sites, web searches, the Homebrew script
  fonts-dejavu-core # text in the offscreen tests and in screenshots
  xvfb xauth        # screenshots of the running app on a machine without a display, and the
                    # tests of the boxes it shows on one
  x11-utils         # tests only: xwininfo, which tells what the virtual display shows
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = "installed" ] || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
