#!/usr/bin/env python3
"""Fails when a library includes a project header it does not depend on.

Arguments: the map written by tessel_layer_check (name|dirs|deps per line), then the
include roots. An include "folder/Name.h" is resolved against each root; a header of
a folder that belongs to no library (a system or toolkit header) is not checked."""
import os
import re
import sys

layers = {}
for line in open(sys.argv[1]):
    line = line.strip()
    if line:
        name, dirs, deps = line.split('|')
        layers[name] = ([os.path.normpath(d) for d in dirs.split(',') if d],
                        [d for d in deps.split(',') if d])
roots = sys.argv[2:]
owner = {d: name for name, (dirs, _) in layers.items() for d in dirs}


def reachable(name, seen):
    if name in seen or name not in layers:
        return seen
    seen.add(name)
    for dep in layers[name][1]:
        reachable(dep, seen)
    return seen


include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
faults = []
for name, (dirs, _) in layers.items():
    allowed = {d for lib in reachable(name, set()) for d in layers[lib][0]}
    for d in dirs:
        for entry in sorted(os.listdir(d)):
            if not entry.endswith(('.cpp', '.h')):
                continue
            path = os.path.join(d, entry)
            for header in include.findall(open(path, encoding='utf-8').read()):
                for root in roots:
                    folder = os.path.normpath(os.path.dirname(os.path.join(root, header)))
                    if folder in owner and folder not in allowed:
                        faults.append(f'{path}: includes "{header}" of {owner[folder]}, '
                                      f'which {name} does not depend on')
for fault in faults:
    print(fault, file=sys.stderr)
sys.exit(1 if faults else 0)
