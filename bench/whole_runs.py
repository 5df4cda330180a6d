#!/usr/bin/env python3
"""Times whole runs of a self-extractor and reports their peak memory.

Usage: whole_runs.py BUILD_DIR [MEGABYTES]

Packs a text-like entry of MEGABYTES (default 100) with each method, then
runs the self-extractor with -t and with -y (extraction) and prints, for each
run, the wall time, the output rate and the peak resident memory of the
module process (measured with GNU time, Debian package "time").
"""
import os
import random
import subprocess
import sys
import tempfile
import time


def make_input(path, megabytes):
    random.seed(26624)
    words = [''.join(random.choice('etaoinshrdlucmfwyp') for _ in range(random.randint(2, 9)))
             for _ in range(4000)]
    with open(path, 'w') as f:
        left = megabytes << 20
        while left > 0:
            line = ' '.join(random.choice(words) for _ in range(12)) + '\n'
            f.write(line)
            left -= len(line)


def run(cmd, cwd):
    """Wall time and peak resident memory (KB) of one run of cmd.

    GNU time measures the run: a child forked from this Python process would
    count the interpreter's own pages in its peak.
    """
    report = os.path.join(cwd, 'time.out')
    start = time.perf_counter()
    done = subprocess.run(['/usr/bin/time', '-f', '%M', '-o', report] + cmd, cwd=cwd,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    seconds = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f'{cmd} failed: {done.returncode} {done.stderr.decode()}')
    with open(report) as f:
        return seconds, int(f.read().split()[-1])


def main():
    build = os.path.abspath(sys.argv[1])
    megabytes = int(sys.argv[2]) if len(sys.argv) > 2 else 100
    obzpack = os.path.join(build, 'obzpack')
    with tempfile.TemporaryDirectory() as work:
        make_input(os.path.join(work, 'BIG.TXT'), megabytes)
        size = os.path.getsize(os.path.join(work, 'BIG.TXT'))
        print(f'entry: {size / 1e6:.1f} MB of text')
        for method in (0, 1, 2, 3):
            sfx = os.path.join(work, f'M{method}')
            t0 = time.perf_counter()
            subprocess.run([obzpack, '-q', '-m', str(method), sfx, 'BIG.TXT'], cwd=work, check=True)
            pack_s = time.perf_counter() - t0
            packed = os.path.getsize(sfx)
            for label, args in (('test', ['-t']), ('extract', ['-y', 'out/'])):
                out = os.path.join(work, 'out')
                subprocess.run(['rm', '-rf', out])
                os.mkdir(out)
                seconds, peak_kb = run([sfx] + args, work)
                print(f'method {method} {label:8s} {seconds:6.2f} s  {size / 1e6 / seconds:7.1f} MB/s  '
                      f'peak RSS {peak_kb / 1024:5.1f} MB   (packed {packed / 1e6:.1f} MB in {pack_s:.1f} s)')


if __name__ == '__main__':
    main()
