#!/usr/bin/env python3
"""Times whole runs of a self-extractor and reports their peak memory.

Usage: whole_runs.py BUILD_DIR [MEGABYTES]
       whole_runs.py BUILD_DIR --t-peer BENCH_BUILD_DIR [MEGABYTES] [--callgrind]

Packs a text-like entry of MEGABYTES (default 100) with each method, then
runs the self-extractor with -t and with -y (extraction) and prints, for each
run, the wall time, the output rate and the peak resident memory of the
module process (measured with GNU time, Debian package "time").

With --t-peer: t of a self-extractor against the peer program peer_inflate
(bench/peer_inflate.c, libdeflate, built in the bench build) on the same
content: the text corpus (the headers below /usr/include) and the binary
corpus (the files of /usr/bin), MEGABYTES each (default 32), as one entry
and as entries of 26000 and of 4700 bytes (the median size of a header file). Runs alternate; the median process time
(user + system) of seven is printed, with the ratios to the peer's whole
process and to the time the peer spends inside libdeflate (decompression and
CRC-32, no start-up, no reading; its processor time as the peer measures it), the nanoseconds
per output byte and the peak resident memory.
--callgrind adds the instructions per output byte of one run of each.
"""
import os
import random
import resource
import statistics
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


def gather(directory, text, megabytes):
    """The bench corpus: files below directory in name order, concatenated."""
    want = megabytes << 20
    names = []
    for root, dirs, files in os.walk(directory):
        dirs.sort()
        for name in files:
            path = os.path.join(root, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            if text and os.path.splitext(name)[1] not in ('.h', '.hpp', '.tcc', ''):
                continue
            names.append(path)
    names.sort()
    out = bytearray()
    for path in names:
        if len(out) >= want:
            break
        try:
            with open(path, 'rb') as f:
                data = f.read()
        except OSError:
            continue
        if text and b'\0' in data:
            continue
        out += data
    return bytes(out[:want])


def timed(cmd, cwd):
    """Process time (user + system seconds) of one run; its standard error.

    Process time, not wall time: on a shared machine the wall time of a run
    includes the time it waits for a processor.
    """
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    done = subprocess.run(cmd, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    seconds = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    if done.returncode != 0:
        sys.exit(f'{cmd} failed: {done.returncode} {done.stderr.decode()}')
    return seconds, done.stderr.decode()


def instructions(cmd, cwd):
    """Instructions of one run under callgrind."""
    out = os.path.join(cwd, 'callgrind.out')
    done = subprocess.run(['valgrind', '--tool=callgrind', f'--callgrind-out-file={out}'] + cmd, cwd=cwd,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    for line in done.stderr.decode().splitlines():
        if 'refs:' in line:
            return int(line.split()[-1].replace(',', ''))
    return 0


def t_against_peer(build, bench_build, megabytes, callgrind):
    obzpack = os.path.join(build, 'obzpack')
    peer = os.path.join(bench_build, 'peer_inflate')
    runs = 7
    with tempfile.TemporaryDirectory() as work:
        for corpus, directory, text in (('text', '/usr/include', True), ('binary', '/usr/bin', False)):
            data = gather(directory, text, megabytes)
            for shape, step in (('one entry', len(data)), ('26000-byte entries', 26000),
                                ('4700-byte entries', 4700)):
                case = os.path.join(work, 'case')
                subprocess.run(['rm', '-rf', case])
                os.makedirs(os.path.join(case, 'in'))
                for i in range(0, len(data), step):
                    with open(os.path.join(case, 'in', f'P{i // step:05d}'), 'wb') as f:
                        f.write(data[i:i + step])
                with open(os.path.join(case, 'all'), 'wb') as f:
                    f.write(data)
                sfx = os.path.join(case, 'T.EXE')
                subprocess.run([obzpack, '-q', '-m', '1', sfx, '.'], cwd=os.path.join(case, 'in'), check=True,
                               stdout=subprocess.DEVNULL)
                members = os.path.join(case, 'all.gz')
                subprocess.run([peer, '-c', os.path.join(case, 'all'), members, str(step)], check=True)
                ours, theirs, inside = [], [], []
                for _ in range(runs):
                    ours.append(timed([sfx, '-t'], case)[0])
                    seconds, report = timed([peer, members, str(step)], case)
                    theirs.append(seconds)
                    inside.append(float(report.split()[2]))
                t, p, lib = (statistics.median(x) for x in (ours, theirs, inside))
                _, peak_ours = run([sfx, '-t'], case)
                _, peak_peer = run([peer, members, str(step)], case)
                n = len(data)
                print(f'{corpus:6s} {shape:18s} t {t * 1e3:7.1f} ms {t * 1e9 / n:5.2f} ns/B  '
                      f'peer {p * 1e3:7.1f} ms  libdeflate inside {lib * 1e3:7.1f} ms  '
                      f't/peer {t / p:4.2f}  t/libdeflate {t / lib:4.2f}  '
                      f'peak RSS t {peak_ours / 1024:5.1f} MB peer {peak_peer / 1024:5.1f} MB')
                if callgrind:
                    i_ours = instructions([sfx, '-t'], case)
                    i_peer = instructions([peer, members, str(step)], case)
                    print(f'{"":25s} instructions per output byte: t {i_ours / n:5.2f}  peer {i_peer / n:5.2f}')


def main():
    if '--t-peer' in sys.argv:
        args = [a for a in sys.argv[1:] if a != '--callgrind']
        at = args.index('--t-peer')
        megabytes = int(args[at + 2]) if len(args) > at + 2 else 32
        t_against_peer(os.path.abspath(args[0]), os.path.abspath(args[at + 1]), megabytes,
                       '--callgrind' in sys.argv)
        return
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
