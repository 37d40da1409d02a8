#!/usr/bin/env bash
# Checks that every #include "..." in the product's code points down the layer
# table of DESIGN.md, and that no two folders include each other round a loop.
# Exits non-zero and names each wrong arrow. Tests, benchmarks and scripts may
# include anything and are not checked.
set -euo pipefail
cd "$(dirname "$0")/.."
exec /usr/bin/python3 - "$@" <<'PY'
import os, re, sys

ROOTS = ["Platform", "SyncCore", "App"]

# The module contract: headers in Engine that every module group implements.
CONTRACT = {"SyncCore/Engine/SyncModule.hpp", "SyncCore/Engine/ProcessRestarter.hpp"}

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
    first-run part, say, build on each other by design."""
    parts = folder.split("/")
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
                    elif target_layer == source_layer and (target_dir == dirpath or source_layer in SIBLINGS_ALLOWED):
                        continue
                    elif target_layer == "Contract" and source_layer == "Engine":
                        continue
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
    print(f"check-layers: {len(errors)} wrong include arrow(s)", file=sys.stderr)
    sys.exit(1)
print("check-layers: every include points down the layer table")
PY
