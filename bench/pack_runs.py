#!/usr/bin/env python3
"""Times obzpack for each thread count and reports its peak memory.

Usage: pack_runs.py BUILD_DIR [MEGABYTES] [PAIRS]

Builds one entry of MEGABYTES (default 100) from the headers below
/usr/include and the programs of /usr/bin, concatenated (text and binaries
mixed, as in the encoder benchmark), and packs it at method 1 with -j 1, 2,
4, 8 and one thread per processor: wall time, rate, speed-up over -j 1,
output size, peak resident memory (GNU time, Debian package "time"), and
whether the output is byte-identical to -j 1's. Then PAIRS (default 3) runs
of -j 1 and one thread per processor back to back, each pair's speed-up and
their median: on a machine that others share, a pair's two runs see much the
same load, so the median ratio says more than one run. Then a 1 GB input (ten
copies of the entry, each with its own first bytes) at method 3 and method 1,
-j 1 and every processor, for the peak memory.
"""
import filecmp
import os
import statistics
import subprocess
import sys
import tempfile
import time


def make_input(path, megabytes):
    want = megabytes << 20
    with open(path, 'wb') as out:
        written = 0
        for top in ('/usr/include', '/usr/bin'):
            for root, dirs, files in os.walk(top):
                dirs.sort()
                for name in sorted(files):
                    p = os.path.join(root, name)
                    if os.path.islink(p) or not os.path.isfile(p):
                        continue
                    with open(p, 'rb') as f:
                        data = f.read(want - written)
                    out.write(data)
                    written += len(data)
                    if written >= want:
                        return
        while written < want:  # a small system: repeat what there is
            with open(path, 'rb') as f:
                data = f.read(want - written)
            out.write(data)
            written += len(data)


def run(obzpack, args, output):
    env = dict(os.environ, SOURCE_DATE_EPOCH='1700000000')
    cmd = ['/usr/bin/time', '-v', obzpack, '-q'] + args
    start = time.monotonic()
    p = subprocess.run(cmd, env=env, capture_output=True, text=True, check=True)
    seconds = time.monotonic() - start
    peak_kb = next(int(line.split(':')[1]) for line in p.stderr.splitlines()
                   if 'Maximum resident set size' in line)
    return seconds, os.path.getsize(output), peak_kb


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = sys.argv[1]
    megabytes = int(sys.argv[2]) if len(sys.argv) > 2 else 100
    pairs = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    obzpack = os.path.join(build, 'obzpack')
    cores = os.cpu_count() or 1
    with tempfile.TemporaryDirectory() as work:
        entry = os.path.join(work, 'entry.bin')
        make_input(entry, megabytes)
        print(f'{megabytes} MB entry, method 1, {cores} processors')
        print(f'{"-j":>4} {"seconds":>8} {"MB/s":>7} {"speed-up":>8} {"size":>11} {"peak MB":>8} same')
        base = None
        for jobs in sorted({1, 2, 4, 8, cores}):
            out_dir = os.path.join(work, f'j{jobs}')
            os.mkdir(out_dir)
            out = os.path.join(out_dir, 'OUT.EXE')
            seconds, size, peak = run(obzpack, ['-m', '1', '-j', str(jobs), '--no-stub', out, entry], out)
            if base is None:
                base = (seconds, out)
            same = filecmp.cmp(base[1], out, shallow=False)
            print(f'{jobs:>4} {seconds:>8.2f} {megabytes / seconds:>7.1f} {base[0] / seconds:>8.2f} '
                  f'{size:>11} {peak / 1024:>8.1f} {"yes" if same else "NO"}', flush=True)

        print(f'\n-j 1 and -j {cores} back to back')
        ratios = []
        for n in range(pairs):
            times = []
            for jobs in (1, cores):
                out = os.path.join(work, f'pair-{jobs}.obz')
                seconds, size, peak = run(obzpack, ['-m', '1', '-j', str(jobs), '--no-stub', out, entry], out)
                os.remove(out)
                times.append(seconds)
            ratios.append(times[0] / times[1])
            print(f'pair {n + 1}: {times[0]:.2f} s and {times[1]:.2f} s, speed-up {ratios[-1]:.2f}', flush=True)
        if ratios:
            print(f'median speed-up {statistics.median(ratios):.2f}')

        big = os.path.join(work, 'big.bin')
        with open(big, 'wb') as out, open(entry, 'rb') as f:
            data = f.read()
            for i in range((1024 + megabytes - 1) // megabytes):
                out.write(b'copy %d ' % i)
                out.write(data)
        os.remove(entry)
        size_mb = os.path.getsize(big) >> 20
        print(f'\n{size_mb} MB input: peak memory')
        print(f'{"method":>6} {"-j":>4} {"seconds":>8} {"peak MB":>8}')
        for method in ('3', '1'):
            for jobs in (1, cores):
                out = os.path.join(work, f'big-{method}-{jobs}.obz')
                seconds, size, peak = run(obzpack, ['-m', method, '-j', str(jobs), '--no-stub', out, big], out)
                os.remove(out)
                print(f'{method:>6} {jobs:>4} {seconds:>8.1f} {peak / 1024:>8.1f}', flush=True)


if __name__ == '__main__':
    main()
