#!/usr/bin/env bash
# Saves still pictures of the demo world: every page of the main window and the
# menu-bar panel, in the light and the dark look, each of the whole screen
# (the backdrop with the 1040 × 680 window in its middle). Runs the app under a
# virtual display, so it works the same with or without a desktop.
#   scripts/screenshots.sh [output folder]        (default: screenshots)
# Options for the world can follow the folder, e.g. --uitest-no-brew.
set -euo pipefail
cd "$(dirname "$0")/.."

out=$(realpath -m "${1:-screenshots}")
shift || true
build_dir=${QUILLMERE_BUILD_DIR:-build-release}

./scripts/install-deps.sh
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLMERE_TESTS=OFF "${launcher[@]}" >/dev/null
fi
cmake --build "$build_dir" -j "${QUILLMERE_JOBS:-4}" --target quillmere-screenshots

# Each look gets a fresh world of its own, removed afterwards.
worlds=$(mktemp -d)
trap 'rm -rf "$worlds"' EXIT
mkdir -p "$out"
for look in light dark; do
  options=(--uitest --uitest-demo --uitest-paired --uitest-skip-first-run --uitest-root "$worlds/$look" "$@")
  [ "$look" = dark ] && options+=(--uitest-dark)
  QT_QPA_PLATFORM=xcb xvfb-run --auto-servernum --server-args="-screen 0 1440x900x24" \
    "$build_dir/App/quillmere-screenshots" "${options[@]}" --screenshots-out "$out"
done
echo "Pictures saved in $out"
