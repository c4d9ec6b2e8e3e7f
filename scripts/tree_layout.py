#!/usr/bin/env python3
"""Checks the walls between the tree's rooms and finds the circles among its modules: prints each wall
crossed and each circle, and exits 1 if there is any.

The walls: the effects include nothing of the driver above them; the machine and its backends (platform/)
include nothing of the demo, the programs or the recordings; the PC's own tables (platform/pc/) nothing but
each other; no display or clock includes another backend's headers; the recordings know only the PC's
tables.

A module is a header and its source taken as one (platform/terminal/screen_painter.h and .cpp), or a header
or a source alone. Module A depends on module B when a file of A includes a file of B with #include "...",
written from the tree's root as the tree does. Only the program's own code is read: driver/, effects/,
platform/, programs/ and recording/; what they include from elsewhere (system headers, tests/) is no module
here. Each circle is printed once, as the modules in the order they include one another, starting from the
first in name order, and with the files whose includes close each step:

    recording/video_file -> recording/video_writers -> recording/video_file
        recording/video_file.cpp includes recording/video_writers.h
        recording/video_writers.h includes recording/video_file.h

Usage: scripts/tree_layout.py [ROOT]  (ROOT: the tree, by default the one this script is in)
"""

import pathlib
import re
import sys

SOURCE_DIRECTORIES = ("driver", "effects", "platform", "programs", "recording")
SUFFIXES = (".h", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


# (files under this folder, may not include files under these) -- the walls between the rooms.
BACKENDS = ("platform/clocks/", "platform/headless/", "platform/terminal/", "platform/web/", "platform/window/")
WALLS = [
    ("effects/", ("driver/",) + BACKENDS),
    ("driver/", BACKENDS),
    ("platform/", ("driver/", "effects/", "programs/", "recording/")),
    ("recording/", ("driver/", "effects/", "programs/", "platform/clocks/") + BACKENDS[1:]),
] + [(backend, tuple(other for other in BACKENDS if other != backend and other != "platform/clocks/"))
     for backend in BACKENDS]


def walls_crossed(includes):
    """(file, included file) for each include through a wall; the PC's tables include only each other."""
    crossed = []
    for name, included in sorted(includes.items()):
        for target in included:
            if name.startswith("platform/pc/") and not target.startswith("platform/pc/"):
                crossed.append((name, target))
            elif any(name.startswith(room) and target.startswith(closed) for room, forbidden in WALLS
                     for closed in forbidden):
                crossed.append((name, target))
    return crossed


def module_of(path):
    """The module a file belongs to: its path from the root without the suffix."""
    return path[: -len(pathlib.PurePosixPath(path).suffix)]


def read_includes(root):
    """{file: [included file, ...]} for every header and source under the source directories, each path
    written from the root; only included files that are themselves among them are kept."""
    files = sorted(
        path.relative_to(root).as_posix()
        for directory in SOURCE_DIRECTORIES
        if (root / directory).is_dir()
        for path in (root / directory).rglob("*")
        if path.is_file() and path.suffix in SUFFIXES
    )
    known = set(files)
    includes = {}
    for name in files:
        text = (root / name).read_text(encoding="utf-8", errors="replace")
        found = []
        for line in text.splitlines():
            match = INCLUDE.match(line)
            if match and match.group(1) in known:
                found.append(match.group(1))
        includes[name] = found
    return includes


def module_graph(includes):
    """{module: {module it depends on: [(including file, included file), ...]}}; a module's own files
    including one another make no edge."""
    graph = {module_of(name): {} for name in includes}
    for name, included in includes.items():
        for target in included:
            if module_of(target) != module_of(name):
                graph[module_of(name)].setdefault(module_of(target), []).append((name, target))
    return graph


def strongly_connected(graph):
    """Tarjan's components, iteratively (no recursion limit), each as a set of modules."""
    index, low, on_stack, stack, components = {}, {}, set(), [], []
    counter = 0
    for start in sorted(graph):
        if start in index:
            continue
        work = [(start, iter(sorted(graph[start])))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, successors = work[-1]
            advanced = False
            for successor in successors:
                if successor not in index:
                    index[successor] = low[successor] = counter
                    counter += 1
                    stack.append(successor)
                    on_stack.add(successor)
                    work.append((successor, iter(sorted(graph[successor]))))
                    advanced = True
                    break
                if successor in on_stack:
                    low[node] = min(low[node], index[successor])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                component = set()
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.add(member)
                    if member == node:
                        break
                components.append(component)
    return components


def elementary_cycles(graph, component):
    """Every circle within one strongly connected component, each once: those through the component's first
    module in name order, then, without it, those through the next one, and so on (a depth-first search that
    walks each path once; the tree's components are small)."""
    cycles = []
    remaining = sorted(component)
    while remaining:
        start = remaining[0]
        allowed = set(remaining)
        path = [start]
        on_path = {start}

        def walk(node):
            for successor in sorted(graph[node]):
                if successor == start:
                    cycles.append(list(path))
                elif successor in allowed and successor not in on_path:
                    path.append(successor)
                    on_path.add(successor)
                    walk(successor)
                    on_path.discard(successor)
                    path.pop()

        walk(start)
        remaining = remaining[1:]
    return cycles


def main(argv):
    root = pathlib.Path(argv[1]) if len(argv) > 1 else pathlib.Path(__file__).resolve().parent.parent
    if not all((root / directory).is_dir() for directory in SOURCE_DIRECTORIES):
        print(f"{root}: not the tree (it needs {', '.join(SOURCE_DIRECTORIES)})", file=sys.stderr)
        return 2
    includes = read_includes(root)
    crossed = walls_crossed(includes)
    for including, included in crossed:
        print(f"{including} includes {included}: through a wall")
    graph = module_graph(includes)
    cycles = []
    for component in strongly_connected(graph):
        if len(component) > 1:
            cycles.extend(elementary_cycles(graph, component))
    cycles.sort()
    for cycle in cycles:
        print(" -> ".join(cycle + [cycle[0]]))
        for here, there in zip(cycle, cycle[1:] + cycle[:1]):
            for including, included in graph[here][there]:
                print(f"    {including} includes {included}")
    if cycles:
        print(f"{len(cycles)} circle(s) among {len(graph)} modules")
    else:
        print(f"no circles among {len(graph)} modules")
    if crossed:
        print(f"{len(crossed)} include(s) through a wall")
    return 1 if cycles or crossed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
