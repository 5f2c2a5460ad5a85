#!/usr/bin/env python3
"""Finds include cycles inside a folder and includes against the layering.

Reads the `#include "..."` lines of the C and C++ sources below the source
tree and resolves each as the build does: first beside the including file,
then as a bare name (or a name with folders) to the one file in the tree that
ends so. When several files end so, the one sharing the longest folder prefix
with the including file is meant (each target puts its own folders first);
a tie is an error. Names that match no file are system or generated headers
and are left alone.

Files are grouped into modules: x.h and x.cpp in one folder are module x. A
module depends on another when one of its files includes a file of the other.
Two checks:
  - a cycle of modules of one folder (x includes y, y includes x, or longer);
  - an include that runs back up the layering: ui -> core -> protocol and
    platform, client -> platform and protocol (LAYERS below).

Prints each finding. Exit code 1 when there is one (0 with --report-only,
which prints the same), 2 on an ambiguous include.

    scripts/include_cycles.py [--report-only] [SOURCE_DIR]
"""

import os
import re
import sys
from collections import defaultdict

SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp")
SKIPPED_DIRS = {".git", ".ci", "node_modules"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')

# What each area may include besides itself; an area not named here is not
# checked (tests, bench, sample, resources and the like may include anything).
LAYERS = {
    "protocol": set(),
    "platform": {"protocol"},
    "server/core": {"platform", "protocol", "resources"},
    "client": {"platform", "protocol"},
    "server/ui": {"server/core", "platform", "protocol", "resources", "prodinfo"},
}


def source_files(root):
    """Paths relative to `root` of every source file, build folders left out."""
    found = []
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs
                         if d not in SKIPPED_DIRS and not d.startswith("build")
                         and not os.path.exists(os.path.join(folder, d, "CMakeCache.txt")))
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                found.append(os.path.relpath(os.path.join(folder, name), root))
    return found


def read_includes(root, path):
    includes = []
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            match = INCLUDE.match(line)
            if match:
                includes.append((number, match.group(1)))
    return includes


def common_prefix_length(a, b):
    n = 0
    for x, y in zip(a.split("/")[:-1], b.split("/")[:-1]):
        if x != y:
            break
        n += 1
    return n


class Resolver:
    def __init__(self, files):
        self.files = set(files)
        self.by_name = defaultdict(list)
        for path in files:
            self.by_name[os.path.basename(path)].append(path)

    def resolve(self, includer, name):
        """The file meant, None for a header outside the tree, or a list of
        the candidates when it is ambiguous."""
        beside = os.path.normpath(os.path.join(os.path.dirname(includer), name))
        if beside in self.files:
            return beside
        candidates = [p for p in self.by_name.get(os.path.basename(name), [])
                      if p == name or p.endswith("/" + name)]
        if not candidates:
            return None
        if len(candidates) == 1:
            return candidates[0]
        best = max(common_prefix_length(includer, c) for c in candidates)
        nearest = [c for c in candidates if common_prefix_length(includer, c) == best]
        return nearest[0] if len(nearest) == 1 else nearest


def module_of(path):
    return os.path.splitext(path)[0]


def area_of(path):
    """The LAYERS entry that holds `path`, or None."""
    best = None
    for area in LAYERS:
        if path.startswith(area + "/") and (best is None or len(area) > len(best)):
            best = area
    return best


def strongly_connected(nodes, edges):
    """Tarjan's algorithm, iterative: the components of more than one node."""
    index, low, on_stack = {}, {}, set()
    stack, components, counter = [], [], [0]
    for start in nodes:
        if start in index:
            continue
        work = [(start, iter(sorted(edges[start])))]
        index[start] = low[start] = counter[0]
        counter[0] += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in index:
                    index[child] = low[child] = counter[0]
                    counter[0] += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(edges[child]))))
                    advanced = True
                    break
                if child in on_stack:
                    low[node] = min(low[node], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1:
                    components.append(sorted(component))
    return components


def shortest_cycle(first, members, edges):
    """A shortest path first -> ... -> first inside `members` (breadth first)."""
    previous = {first: None}
    queue = [first]
    while queue:
        node = queue.pop(0)
        for child in sorted(edges[node]):
            if child not in members:
                continue
            if child == first:
                path = [node]
                while previous[path[-1]] is not None:
                    path.append(previous[path[-1]])
                return list(reversed(path)) + [first]
            if child not in previous:
                previous[child] = node
                queue.append(child)
    return [first]


def main(argv):
    report_only = "--report-only" in argv
    rest = [a for a in argv if a != "--report-only"]
    root = os.path.abspath(rest[0] if rest else os.path.join(os.path.dirname(__file__), ".."))

    files = source_files(root)
    resolver = Resolver(files)
    module_edges = defaultdict(set)   # module -> modules it includes, same folder only
    why = {}                          # (module, module) -> "a.cpp:12 includes b.h"
    against_layers = []
    ambiguous = []
    for path in files:
        for number, name in read_includes(root, path):
            target = resolver.resolve(path, name)
            if target is None:
                continue
            if isinstance(target, list):
                ambiguous.append(f'{path}:{number}: "{name}" may be any of {", ".join(target)}')
                continue
            here, there = module_of(path), module_of(target)
            if here != there and os.path.dirname(path) == os.path.dirname(target):
                module_edges[here].add(there)
                why.setdefault((here, there), f'{os.path.basename(path)}:{number} includes "{name}"')
            area, target_area = area_of(path), area_of(target)
            if (area is not None and target_area != area
                    and (target_area is None or target_area not in LAYERS[area])):
                # An area not in LAYERS (resources, prodinfo) counts by its
                # top folder.
                target_top = target_area or target.split("/")[0]
                if target_top not in LAYERS[area]:
                    against_layers.append(f'{path}:{number}: {area} includes "{name}" ({target})')

    for line in ambiguous:
        print("ambiguous include: " + line)

    modules = sorted(set(module_edges) | {m for targets in module_edges.values() for m in targets})
    cycles = strongly_connected(modules, module_edges)
    for component in cycles:
        members = set(component)
        folder = os.path.dirname(component[0]) or "."
        cycle = shortest_cycle(component[0], members, module_edges)
        print(f"include cycle in {folder}/: " + " -> ".join(os.path.basename(m) for m in cycle))
        for a, b in zip(cycle, cycle[1:]):
            print(f"    {why[(a, b)]}")
        others = sorted(os.path.basename(m) for m in members - set(cycle))
        if others:
            print(f"    in the same knot: {', '.join(others)}")
    for line in against_layers:
        print("include against the layering: " + line)

    found = len(cycles) + len(against_layers)
    if found:
        print(f"{len(cycles)} include cycle(s), {len(against_layers)} include(s) against the layering")
    if ambiguous:
        return 2
    return 0 if report_only or not found else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
