#!/usr/bin/env bash
# Saves still pictures of the demo world, in the light and the dark look, each
# of the window itself (1040 × 680): every first-run step (the existing Mac's
# and the new Mac's also without local-network discovery, the new Mac's after
# a refused pairing), the first run's differences (Apps, Terminal Tools,
# Settings), every page of the main window,
# the Settings page's long Dock list with its tooltip, the Apps page's empty
# "Different versions" tab, the Overview's lower half (automatic sync), the
# pair sheet empty and with a wrong code, the error banner, jobs running,
# waiting, needing you and failed, and the menu-bar panel. Runs the app under
# a virtual display, so it works the same with or without a desktop; then
# checks that every picture shows the app (scripts/check-pictures.py) and
# refreshes the two pictures the README opens with (docs/main-window.png and
# docs/first-run.png, both light).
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
  # Not paired and the first run not skipped: the pictures walk through it.
  options=(--uitest --uitest-demo --uitest-root "$worlds/$look" "$@")
  [ "$look" = dark ] && options+=(--uitest-dark)
  QT_QPA_PLATFORM=xcb xvfb-run --auto-servernum --server-args="-screen 0 1440x900x24" \
    "$build_dir/App/quillmere-screenshots" "${options[@]}" --screenshots-out "$out"
done
python3 scripts/check-pictures.py "$out"
mkdir -p docs
cp "$out/apps.png" docs/main-window.png
cp "$out/firstrun-apps.png" docs/first-run.png
echo "Pictures saved in $out"
