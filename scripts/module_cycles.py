#!/usr/bin/env python3
"""Finds the circles among the tree's modules: prints each one, and exits 1 if there is any.

A module is a header and its source taken as one (platform/terminal/screen_painter.h and .cpp), or a header
or a source alone. Module A depends on module B when a file of A includes a file of B with #include "...",
written from the tree's root as the tree does. Only the program's own code is read: driver/, effects/,
platform/, programs/ and recording/; what they include from elsewhere (system headers, tests/) is no module
here. Each circle is printed once, as the modules in the order they include one another, starting from the
first in name order, and with the files whose includes close each step:

    recording/video_file -> recording/video_writers -> recording/video_file
        recording/video_file.cpp includes recording/video_writers.h
        recording/video_writers.h includes recording/video_file.h

Usage: scripts/module_cycles.py [ROOT]  (ROOT: the tree, by default the one this script is in)
"""

import pathlib
import re
import sys

SOURCE_DIRECTORIES = ("driver", "effects", "platform", "programs", "recording")
SUFFIXES = (".h", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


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
    graph = module_graph(read_includes(root))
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
        return 1
    print(f"no circles among {len(graph)} modules")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
