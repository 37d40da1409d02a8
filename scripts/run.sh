#!/usr/bin/env bash
# The main job: installs what is missing, builds the app, and starts Quillmere
# in the plain simulated world, paired with its virtual second Mac ("Test
# Mac"), so the whole app can be seen working on one machine.
#   scripts/run.sh                 the window on this desktop
#   scripts/run.sh --pictures DIR  no desktop needed: pictures of every page,
#                                  each of the window itself
# Without a display (no $DISPLAY or $WAYLAND_DISPLAY) it takes the pictures
# under a virtual display instead and prints where they are.
set -euo pipefail
cd "$(dirname "$0")/.."

pictures=""
if [ "${1:-}" = "--pictures" ]; then
  pictures=${2:-pictures}
elif [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  pictures=pictures
  echo "No display here: taking pictures of every page instead of opening the window."
fi

./scripts/install-deps.sh
build_dir=${QUILLMERE_BUILD_DIR:-build-release}
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLMERE_TESTS=OFF "${launcher[@]}" >/dev/null
fi
cmake --build "$build_dir" -j "$(nproc)" --target quillmere quillmere-screenshots

# The window's runs make the world and keep its files (both Macs' folders,
# fixture apps) between runs. The pictures only read it: they work on a copy
# in the temporary folder (see App/screenshots.cpp), so what they stage for
# themselves never shows in the window later, and a machine that never had a
# display never gets a world.
world=${QUILLMERE_WORLD:-"${XDG_STATE_HOME:-$HOME/.local/state}/quillmere-world"}

if [ -n "$pictures" ]; then
  out=$(realpath -m "$pictures")
  mkdir -p "$out"
  QT_QPA_PLATFORM=xcb xvfb-run --auto-servernum --server-args="-screen 0 1440x900x24" \
    "$build_dir/App/quillmere-screenshots" --uitest --uitest-paired --uitest-skip-first-run \
    --uitest-root "$world" --screenshots-out "$out"
  python3 scripts/check-pictures.py "$out"
  echo "Pictures of every page and of the menu-bar panel: $out"
else
  mkdir -p "$(dirname "$world")"
  exec "$build_dir/App/quillmere" --uitest --uitest-paired --uitest-root "$world"
fi
