#!/usr/bin/env python3
"""The worlds of src/ may include only the worlds below them, and the program holds no test code.

For every world, a scratch copy of one of its sources is compiled with the world's own compile
command twice: once as it is (it must compile) and once with an include of a header of each
world it may not use added at the top (each must fail with that header not found). Then the
program's symbols are searched for the headless backend's classes.

    layering_test.py BUILD_DIR SOURCE_DIR PROGRAM
"""
import json
import os
import shlex
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

build_dir, source_dir, program = sys.argv[1:4]
src = os.path.join(source_dir, "src")
worlds_dir = os.path.join(build_dir, "worlds")
worlds = sorted(os.listdir(worlds_dir))

with open(os.path.join(build_dir, "compile_commands.json")) as f:
    commands = json.load(f)


def command_of(world):
    """The compile command and source of the first source file of `world`'s library."""
    for entry in commands:
        rel = os.path.relpath(entry["file"], src)
        if rel.startswith(world + "/") and rel.endswith(".cc") and rel != "app/main.cc":
            return shlex.split(entry["command"]), entry["file"]
    return None


def header_of(world):
    return next(sorted(n for n in os.listdir(os.path.join(src, world)) if n.endswith(".h")).__iter__())


def compile_with(args, source, extra_include, scratch):
    with open(source) as f:
        text = f.read()
    copy = os.path.join(scratch, os.path.basename(source))
    with open(copy, "w") as f:
        if extra_include:
            f.write('#include "%s"\n' % extra_include)
        f.write(text)
    out = []
    skip = False
    for a in args:
        if skip:
            skip = False
            continue
        if a == "-o":
            skip = True
            continue
        if a == "-c" or a == source:
            continue
        out.append(a)
    result = subprocess.run(out + ["-fsyntax-only", copy], capture_output=True, text=True)
    return result.returncode == 0, result.stderr


failures = []
jobs = []
for world in worlds:
    found = command_of(world)
    if found is None:
        continue  # a world of headers only is checked where it is included
    args, source = found
    sees = set(os.listdir(os.path.join(worlds_dir, world)))
    jobs.append((world, args, source, None, True))
    for other in worlds:
        if other not in sees:
            jobs.append((world, args, source, other + "/" + header_of(other), False))


def run(job):
    world, args, source, include, should_build = job
    with tempfile.TemporaryDirectory() as scratch:
        built, err = compile_with(args, source, include, scratch)
    if should_build and not built:
        return "%s: %s does not compile on its own:\n%s" % (world, source, err)
    if not should_build:
        if built:
            return "%s may not include %s, yet it compiles" % (world, include)
        if "No such file" not in err and "not found" not in err:
            return "%s including %s failed for another reason:\n%s" % (world, include, err)
    return None


with ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
    for problem in pool.map(run, jobs):
        if problem:
            failures.append(problem)

checked = sum(1 for j in jobs if not j[4])
symbols = subprocess.run(["nm", "-C", program], capture_output=True, text=True, check=True).stdout
for name in ("ScriptedKeys", "ToneRecorder", "FakeClock", "HeadlessPlatform"):
    if name in symbols:
        failures.append("the program holds test code: %s" % name)

for problem in failures:
    print(problem)
print("%d worlds, %d forbidden includes refused" % (len(worlds), checked))
sys.exit(1 if failures else 0)
