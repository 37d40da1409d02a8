#!/usr/bin/env bash
# Checks that every #include "..." in the product's code points down the layer
# table of DESIGN.md, that no two folders include each other round a loop, and
# that only Platform includes the system's and C libraries' headers (<unistd.h>,
# <sys/...>, ICU, OpenSSL, curl ...): outside it, <...> names a C++ standard
# header, a Qt header in the window's code, or a SIMD intrinsics header in the
# hashing and JSON fast paths. Inside App/UI the shared widgets (Widgets/)
# include nothing else of the window, the first run (FirstRun/) only them.
# Exits non-zero and names each wrong include.
# Tests, benchmarks and scripts may include anything and are not checked: they
# build fixtures and measure with the system's own calls.
#
#   scripts/check-layers.sh [folder]   checks the tree at folder (the repository)
#   scripts/check-layers.sh --self-test
#       plants wrong includes in a copy of the tree and shows they are refused
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = "--self-test" ]; then
  copy=$(mktemp -d)
  trap 'rm -rf "$copy"' EXIT
  for root in Platform SyncCore App; do cp -R "$root" "$copy/$root"; done
  "$0" "$copy" >/dev/null || { echo "check-layers self-test: the untouched copy was refused" >&2; exit 1; }
  engine=$(ls "$copy"/SyncCore/Engine/*.cpp | head -n 1)
  model=$(ls "$copy"/SyncCore/Model/*.cpp | head -n 1)
  printf '#include <unistd.h>\n' >>"$engine"
  printf '#include "SyncCore/Engine/SyncEngine.hpp"\n' >>"$model"
  widget=$(ls "$copy"/App/UI/Widgets/*.cpp | head -n 1)
  printf '#include "App/UI/FirstRun/FirstRunView.hpp"\n' >>"$widget"
  if output=$("$0" "$copy" 2>&1); then
    echo "check-layers self-test: planted wrong includes were let through" >&2
    exit 1
  fi
  for planted in "^${engine#"$copy"/}:[0-9]+: includes <unistd.h>" "^${model#"$copy"/}:[0-9]+: Model may not include" \
                 "^${widget#"$copy"/}:[0-9]+: App/UI/Widgets may not include"; do
    if ! grep -qE "$planted" <<<"$output"; then
      echo "check-layers self-test: no complaint about $planted; the check said:" >&2
      echo "$output" >&2
      exit 1
    fi
  done
  echo "check-layers self-test: a system header in SyncCore/Engine and includes up the layers (SyncCore, the window's folders) are refused"
  exit 0
fi

exec /usr/bin/python3 - "$@" <<'PY'
import os, re, sys

if len(sys.argv) > 1:
    os.chdir(sys.argv[1])

ROOTS = ["Platform", "SyncCore", "App"]

# The shared error catalogue, the one part of Setup's top level that Peer uses.
ERROR_CATALOGUE = {"SyncCore/Setup/SetupError.hpp"}

# The C++ standard library's headers: outside Platform, every other <...> is
# refused but for the two lists after this one.
STANDARD = set("""
algorithm any array atomic barrier bit bitset charconv chrono codecvt compare complex concepts
condition_variable coroutine deque exception execution expected filesystem format forward_list fstream
functional future initializer_list iomanip ios iosfwd iostream istream iterator latch limits list locale
map memory memory_resource mutex new numbers numeric optional ostream print queue random ranges ratio
regex scoped_allocator semaphore set shared_mutex source_location span spanstream sstream stack
stacktrace stdexcept stop_token streambuf string string_view syncstream system_error thread tuple
type_traits typeindex typeinfo unordered_map unordered_set utility valarray variant vector version
cassert cctype cerrno cfenv cfloat cinttypes climits clocale cmath csetjmp csignal cstdarg cstddef
cstdint cstdio cstdlib cstring ctime cuchar cwchar cwctype
""".split())

# Qt belongs to the window and the executable that opens it.
QT_LAYERS = {"UI", "AppMain"}
QT_HEADER = re.compile(r"^Qt[A-Za-z]*(/[A-Za-z]+)?$|^Q[A-Z][A-Za-z]*$")

# SIMD intrinsics, only in the hashing and JSON fast paths.
INTRINSICS = {"immintrin.h", "emmintrin.h", "arm_neon.h"}
FAST_PATHS = {"SyncCore/Model/SHA256.cpp", "SyncCore/Model/CanonicalJSONReader.cpp",
              "SyncCore/Model/CanonicalJSONEscapes.cpp", "App/Core/Records/RecordScan.cpp"}

# The module contract: headers in Engine that every module group implements.
CONTRACT = {"SyncCore/Engine/SyncModule.hpp", "SyncCore/Engine/ModuleDescriptor.hpp",
            "SyncCore/Engine/DescribedModule.hpp", "SyncCore/Engine/ProcessRestarter.hpp"}

# A may include B directly (and, through B, whatever B may include).
# Within a row of the table only these arrows join folders: Preferences → Model,
# Transports → Watchers, Peer → Setup (its errors); each keeps the order one way.
DIRECT = {
    "Platform": set(),
    "Model": {"Platform"},
    "Preferences": {"Model"},
    "Setup": {"Model", "Preferences"},
    "Contract": {"Model", "Preferences"},
    "Watchers": {"Model", "Preferences"},
    "Transports": {"Watchers"},
    "Peer": {"Setup"},
    "Modules": {"Setup", "Watchers", "Transports", "Peer", "Contract"},
    "ModuleGroup": {"Modules"},
    "Desktop": {"Modules"},  # the top level of Modules only, never a group's insides
    "Registry": {"ModuleGroup", "Desktop"},
    "Engine": {"Transports", "Contract"},
    "SetupSub": {"Registry", "SetupInventory"},  # comparison and installs build on the inventory
    "Secure": {"Peer", "SetupInventory"},
    "SetupInventory": {"Registry"},
    "AppCore": {"Engine", "SetupSub", "SetupInventory", "Secure"},
    "Worlds": {"AppCore"},
    "UI": {"Worlds"},
    "AppMain": {"UI"},
}
# Layers whose folders may include each other (loops among them are still refused).
SIBLINGS_ALLOWED = {"Platform", "SetupSub", "SetupInventory", "AppCore", "Worlds", "UI"}

# Inside the window's code: the shared widgets build on nothing else of it,
# the first run on them, and the pages and windows on both.
UI_FOLDERS = {
    "App/UI/Widgets": set(),
    "App/UI/FirstRun": {"App/UI/Widgets"},
    "App/UI": {"App/UI/FirstRun", "App/UI/Widgets"},
}

SYNCCORE_TOP = {"Model", "Preferences", "Setup", "Watchers", "Transports", "Peer",
                "Modules", "Desktop", "Engine", "Secure"}


def layer_of(path):
    """The layer of a repository-relative file path, or None for an unknown folder."""
    if path in CONTRACT:
        return "Contract"
    parts = path.split("/")
    folder = parts[:-1]
    if not folder:
        return None
    if folder[0] == "Platform":
        return "Platform"
    if folder[0] == "App":
        if len(folder) == 1:
            return "AppMain"
        return {"Core": "AppCore", "Worlds": "Worlds", "UI": "UI"}.get(folder[1])
    if folder[0] == "SyncCore" and len(folder) >= 2 and folder[1] in SYNCCORE_TOP:
        top = folder[1]
        if top == "Setup" and len(folder) >= 3:
            return "SetupInventory" if folder[2] == "Inventory" else "SetupSub"
        if top == "Modules" and len(folder) >= 3:
            return "Registry" if folder[2] == "Registry" else "ModuleGroup"
        return top
    return None


def loop_unit(folder):
    """App layers are one folder each for the loop check: the app model and its
    first-run part, say, build on each other by design. The window's folders
    are not: they keep to UI_FOLDERS."""
    parts = folder.split("/")
    if parts[:2] == ["App", "UI"]:
        return "/".join(parts[:3])
    return "/".join(parts[:2]) if parts[0] == "App" else folder


def closure():
    allowed = {}
    for layer in DIRECT:
        seen, todo = set(), list(DIRECT[layer])
        while todo:
            b = todo.pop()
            if b not in seen:
                seen.add(b)
                todo.extend(DIRECT[b])
        allowed[layer] = seen
    return allowed


ALLOWED = closure()
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SYSTEM_INCLUDE = re.compile(r'^\s*#\s*include\s*<([^>]+)>')


def header_allowed(path, layer, header):
    """Whether a file outside Platform may include <header>."""
    if header in STANDARD:
        return True
    if layer in QT_LAYERS and QT_HEADER.match(header):
        return True
    return header in INTRINSICS and path in FAST_PATHS

errors = []
edges = {}
for root in ROOTS:
    if not os.path.isdir(root):
        continue
    for dirpath, _, files in os.walk(root):
        for name in sorted(files):
            if not name.endswith((".hpp", ".cpp", ".h")):
                continue
            path = os.path.join(dirpath, name)
            source_layer = layer_of(path)
            if source_layer is None:
                errors.append(f"{path}: folder {dirpath} is not in the layer table")
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    system = SYSTEM_INCLUDE.match(line)
                    if system:
                        if source_layer != "Platform" and not header_allowed(path, source_layer, system.group(1)):
                            errors.append(f"{path}:{number}: includes <{system.group(1)}>; only Platform "
                                          "calls the system and C libraries")
                        continue
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = m.group(1)
                    if "/" not in target:
                        target = os.path.join(dirpath, target)
                    target = os.path.normpath(target)
                    if target.split("/")[0] not in ROOTS:
                        continue
                    target_layer = layer_of(target)
                    target_dir = os.path.dirname(target)
                    if loop_unit(target_dir) != loop_unit(dirpath):
                        edges.setdefault(loop_unit(dirpath), set()).add(loop_unit(target_dir))
                    if target_dir == dirpath and source_layer != "Contract" and target_layer != "Contract":
                        continue
                    if target_layer is None:
                        errors.append(f"{path}:{number}: includes {target}, whose folder is not in the layer table")
                    elif source_layer == "UI" and target_layer == "UI":
                        source_unit, target_unit = loop_unit(dirpath), loop_unit(target_dir)
                        if source_unit not in UI_FOLDERS:
                            errors.append(f"{path}:{number}: folder {source_unit} is not in the window's folder table")
                        elif source_unit != target_unit and target_unit not in UI_FOLDERS[source_unit]:
                            errors.append(f"{path}:{number}: {source_unit} may not include {target}")
                    elif target_layer == source_layer and (target_dir == dirpath or source_layer in SIBLINGS_ALLOWED):
                        continue
                    elif target_layer == "Contract" and source_layer == "Engine":
                        continue
                    elif source_layer == "Peer" and target_layer == "Setup":
                        if target not in ERROR_CATALOGUE:
                            errors.append(f"{path}:{number}: Peer may include only Setup's error catalogue, "
                                          f"not {target}")
                    elif target_layer not in ALLOWED[source_layer]:
                        errors.append(f"{path}:{number}: {source_layer} may not include {target} ({target_layer})")

# No loop between folders, even where each arrow alone is allowed.
index, low, stack, on_stack, counter = {}, {}, [], set(), [0]
sys.setrecursionlimit(10000)


def connect(v):
    index[v] = low[v] = counter[0]
    counter[0] += 1
    stack.append(v)
    on_stack.add(v)
    for w in edges.get(v, ()):
        if w not in index:
            connect(w)
            low[v] = min(low[v], low[w])
        elif w in on_stack:
            low[v] = min(low[v], index[w])
    if low[v] == index[v]:
        group = []
        while True:
            w = stack.pop()
            on_stack.discard(w)
            group.append(w)
            if w == v:
                break
        if len(group) > 1:
            errors.append("include loop between folders: " + " ↔ ".join(sorted(group)))


for v in sorted(edges):
    if v not in index:
        connect(v)

for e in errors:
    print(e, file=sys.stderr)
if errors:
    print(f"check-layers: {len(errors)} wrong include(s)", file=sys.stderr)
    sys.exit(1)
print("check-layers: every include points down the layer table, and only Platform includes system headers")
PY
