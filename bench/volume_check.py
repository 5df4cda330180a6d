#!/usr/bin/env python3
"""What the volume check costs x of a large self-extractor.

Usage: volume_check.py BUILD_DIR [MEGABYTES] [RUNS]

Packs the same input twice, once as obzpack packs by default (each volume's
length and CRC-32 in its main header, checked by the module before it writes
anything) and once with --no-volume-check, then runs x of the two in
alternating rounds (which one goes first alternates too), RUNS rounds
(default 7), each into an output directory emptied before it (outside the
timing). Two inputs of MEGABYTES (default 1024):

- noise: incompressible bytes, stored: a self-extractor of MEGABYTES whose x
  is little more than a copy, the case where the check weighs most;
- text: the word corpus of whole_runs.py in four files of MEGABYTES * 5 / 8
  each, method 3, which gives a self-extractor of about MEGABYTES.

Printed per input: the self-extractor's size, the median wall times of x
with and without the check, and the median of the per-round ratios.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from whole_runs import make_input  # noqa: E402


def make_noise(path, megabytes):
    with open(path, 'wb') as f:
        block = os.urandom(1 << 20)
        for i in range(megabytes):
            # A different block each time, cheaply: the index in front.
            f.write(i.to_bytes(8, 'little') + block[8:])


def x_time(sfx, out):
    shutil.rmtree(out, ignore_errors=True)
    os.mkdir(out)
    started = time.perf_counter()
    subprocess.run([sfx, '-y'], cwd=out, stdout=subprocess.DEVNULL, check=True)
    elapsed = time.perf_counter() - started
    shutil.rmtree(out, ignore_errors=True)
    return elapsed


def measure(build, work, name, input_dir, method, runs):
    obzpack = os.path.join(build, 'obzpack')
    sfx = {}
    for kind, extra in (('checked', []), ('unchecked', ['--no-volume-check'])):
        sfx[kind] = os.path.join(work, f'{name}-{kind}.run')
        subprocess.run([obzpack, '-q', '-m', str(method), *extra, '-C', input_dir, sfx[kind], '.'], check=True)
    times = {'checked': [], 'unchecked': []}
    ratios = []
    out = os.path.join(work, 'out')
    for r in range(runs):
        order = ('checked', 'unchecked') if r % 2 == 0 else ('unchecked', 'checked')
        got = {kind: x_time(sfx[kind], out) for kind in order}
        for kind in got:
            times[kind].append(got[kind])
        ratios.append(got['checked'] / got['unchecked'])
    size = os.path.getsize(sfx['checked'])
    print(f'{name:5} {size / 1e9:5.2f} GB self-extractor: x {statistics.median(times["checked"]):6.3f} s checked, '
          f'{statistics.median(times["unchecked"]):6.3f} s unchecked, median ratio '
          f'{statistics.median(ratios):.3f}')
    for path in sfx.values():
        os.remove(path)


def main():
    args = sys.argv[1:]
    if not args:
        sys.exit(__doc__)
    build = os.path.abspath(args[0])
    megabytes = int(args[1]) if len(args) > 1 else 1024
    runs = int(args[2]) if len(args) > 2 else 7
    with tempfile.TemporaryDirectory() as work:
        noise = os.path.join(work, 'noise')
        os.mkdir(noise)
        make_noise(os.path.join(noise, 'noise.bin'), megabytes)
        measure(build, work, 'noise', noise, 0, runs)
        shutil.rmtree(noise)
        text = os.path.join(work, 'text')
        os.mkdir(text)
        for i in range(4):
            make_input(os.path.join(text, f'part{i}.txt'), megabytes * 5 // 8)
        measure(build, work, 'text', text, 3, runs)


if __name__ == '__main__':
    main()
