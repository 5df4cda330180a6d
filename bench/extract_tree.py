#!/usr/bin/env python3
"""Extraction of many small files against tar, and of one large entry against t.

Usage: extract_tree.py BUILD_DIR [TREE] [MEGABYTES]

TREE (default /usr/include) is copied without its symbolic links, packed with
obzpack (method 1, and stored) and as a tar file; then, side by side in one
run, hyperfine times

  - the self-extractor's x of the tree into a fresh directory (method 1 with
    and without the worker that decodes ahead, and stored), and
  - tar xf of the same tree into a fresh directory,

and strace -c -f counts the system calls of one x run per file extracted.
A text-like entry of MEGABYTES (default 100) is packed as a binary and as a
text entry, and x into a fresh directory is timed against t of the same
self-extractor. Needs hyperfine, strace and tar.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

from whole_runs import make_input


def copy_tree(source, target):
    """The regular files and directories of source (links left out)."""
    files = 0
    for root, dirs, names in os.walk(source):
        rel = os.path.relpath(root, source)
        os.makedirs(os.path.join(target, rel), exist_ok=True)
        for name in names:
            path = os.path.join(root, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            shutil.copy2(path, os.path.join(target, rel, name))
            files += 1
    return files


def hyperfine(work, commands, prepare):
    report = os.path.join(work, 'hyperfine.json')
    args = ['hyperfine', '-N', '-w', '2', '-r', '10', '--export-json', report, '--prepare', prepare]
    subprocess.run(args + commands, cwd=work, check=True, stdout=subprocess.DEVNULL)
    with open(report) as f:
        return [r for r in json.load(f)['results']]


def syscalls(work, command):
    """Total system calls of one run, from strace -c -f."""
    report = os.path.join(work, 'strace.txt')
    subprocess.run(['strace', '-f', '-c', '-o', report] + command, cwd=work, check=True,
                   stdout=subprocess.DEVNULL)
    with open(report) as f:
        last = [line for line in f if line.strip()][-1]
    return int(re.split(r'\s+', last.strip())[3])


def pack(obzpack, dozadav, work, name, method, inputs, cwd, extra=()):
    plain = os.path.join(work, name + '.OBZ')
    subprocess.run([obzpack, '-q', '-m', str(method), *extra, '--no-stub', plain] + inputs, cwd=cwd, check=True)
    exe = os.path.join(work, name)
    with open(exe, 'wb') as out:
        for part in (dozadav, plain):
            with open(part, 'rb') as f:
                shutil.copyfileobj(f, out)
    os.chmod(exe, 0o755)
    os.remove(plain)
    return exe


def line(label, result, base=None):
    ms = result['median'] * 1000
    ratio = f'   {result["median"] / base["median"]:.2f} x' if base else ''
    print(f'  {label:34s} {ms:8.1f} ms  (user {result["user"] * 1000:6.1f}, system {result["system"] * 1000:6.1f})'
          f'{ratio}')


def main():
    build = os.path.abspath(sys.argv[1])
    tree = sys.argv[2] if len(sys.argv) > 2 else '/usr/include'
    megabytes = int(sys.argv[3]) if len(sys.argv) > 3 else 100
    obzpack = os.path.join(build, 'obzpack')
    dozadav = os.path.join(build, 'dozadav')
    with tempfile.TemporaryDirectory() as work:
        src = os.path.join(work, 'tree')
        files = copy_tree(tree, src)
        dirs = sum(len(d) for _, d, _ in os.walk(src))
        size = sum(os.path.getsize(os.path.join(r, n)) for r, _, ns in os.walk(src) for n in ns)
        print(f'tree {tree}: {files} files, {dirs} directories, {size / 1e6:.1f} MB')
        inputs = sorted(os.listdir(src))
        tree_m1 = pack(obzpack, dozadav, work, 'TREE1', 1, inputs, src)
        tree_m0 = pack(obzpack, dozadav, work, 'TREE0', 0, inputs, src)
        tar = os.path.join(work, 'tree.tar')
        subprocess.run(['tar', 'cf', tar, '-C', src, '.'], check=True)
        out = os.path.join(work, 'out')
        prepare = f'rm -rf {out}'
        results = hyperfine(work, [f'{tree_m1} -y -i {out}/', f'{tree_m0} -y -i {out}/',
                                   f'tar xf {tar} --one-top-level={out}',
                                   f'env DOZADAV_AHEAD=off {tree_m1} -y -i {out}/'], prepare)
        print('many small files, into a fresh directory (median of 10):')
        line('tar xf', results[2])
        line('x, method 1', results[0], results[2])
        line('x, method 1, no decoding ahead', results[3], results[2])
        line('x, stored', results[1], results[2])
        for label, exe in (('method 1', tree_m1), ('stored', tree_m0)):
            shutil.rmtree(out, ignore_errors=True)
            calls = syscalls(work, [exe, '-y', '-i', out + '/'])
            print(f'  system calls per file, x {label}: {calls / files:.1f}')
        shutil.rmtree(out, ignore_errors=True)
        calls = syscalls(work, ['tar', 'xf', tar, f'--one-top-level={out}'])
        print(f'  system calls per file, tar xf: {calls / files:.1f}')

        text = os.path.join(work, 'BIG.TXT')
        make_input(text, megabytes)
        big_bin = pack(obzpack, dozadav, work, 'BIGBIN', 1, ['BIG.TXT'], work)
        big_txt = pack(obzpack, dozadav, work, 'BIGTXT', 1, ['BIG.TXT'], work, ('-t', '*.TXT'))
        results = hyperfine(work, [f'{big_bin} -t -i', f'{big_bin} -y -i {out}/',
                                   f'{big_txt} -t -i', f'{big_txt} -y -i {out}/'], prepare)
        print(f'one entry of {os.path.getsize(text) / 1e6:.1f} MB (median of 10):')
        line('t, binary entry', results[0])
        line('x, binary entry', results[1], results[0])
        line('t, text entry', results[2])
        line('x, text entry (CR LF written)', results[3], results[2])


if __name__ == '__main__':
    main()
