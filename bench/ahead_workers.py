#!/usr/bin/env python3
"""t and x of a many-entry self-extractor with 1, 2, 4, 8 and all workers.

usage: ahead_workers.py BUILD_DIR [TREE...] [--runs N]

Packs the trees (default /usr/include) with BUILD_DIR's obzpack and module,
method 1, then times `t` and `x` of the self-extractor with hyperfine: once
without workers (DOZADAV_AHEAD=off, the run decodes every entry itself) and
once for each worker count (DOZADAV_WORKERS). Prints the median of each and
its speed-up over the run without workers, in one table, all in the same
run so that they share the machine's state. A run that ends with an error
(a tree's absolute links are refused) is timed all the same.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile


def main():
    args = [a for a in sys.argv[1:] if not a.startswith('--')]
    runs = 10
    if '--runs' in sys.argv:
        runs = int(sys.argv[sys.argv.index('--runs') + 1])
        args = [a for a in args if a != str(runs)]
    if not args:
        sys.exit(__doc__)
    build = os.path.abspath(args[0])
    trees = args[1:] or ['/usr/include']
    if not shutil.which('hyperfine'):
        sys.exit('hyperfine is needed (Debian package hyperfine)')
    work = tempfile.mkdtemp(prefix='ahead-workers-')
    sfx = os.path.join(work, 'many.run')
    subprocess.run([os.path.join(build, 'obzpack'), '-q', '-m', '1', '--stub', os.path.join(build, 'dozadav'), sfx]
                   + trees, check=True)
    count = subprocess.run([sfx, '-l'], capture_output=True, text=True).stdout.strip().splitlines()[-1]
    print(f'{count.split()[0]} entries, {os.path.getsize(sfx)} bytes packed')
    cpus = len(os.sched_getaffinity(0))
    settings = [('off', 'DOZADAV_AHEAD=off')] + [(str(n), f'DOZADAV_WORKERS={n}')
                                                 for n in sorted({1, 2, 4, 8, cpus}) if n <= cpus]
    out = os.path.join(work, 'out')
    rows = []
    for command, extra in (('t', ['-t']), ('x', ['-y', out + '/'])):
        cmds = [f'env {env} {sfx} ' + ' '.join(extra) for _, env in settings]
        report = os.path.join(work, f'{command}.json')
        prepare = ['--prepare', f'rm -rf {out}'] if command == 'x' else []
        subprocess.run(['hyperfine', '-N', '-i', '-w', '1', '-r', str(runs), '--export-json', report] + prepare + cmds,
                       check=True, capture_output=True)
        results = json.load(open(report))['results']
        base = results[0]['median']
        for (label, _), r in zip(settings, results):
            rows.append((command, label, r['median'], base / r['median']))
    print(f'{"command":8} {"workers":8} {"median s":>9} {"speed-up":>9}')
    for command, label, median, speedup in rows:
        print(f'{command:8} {label:8} {median:9.4f} {speedup:9.2f}')
    shutil.rmtree(work)


if __name__ == '__main__':
    main()
