#!/usr/bin/env python3
"""Instructions per byte of each CRC-32 path of an arm64 build, under qemu.

Usage: crc_paths.py [BUILD_DIR] [KILOBYTES]

Runs BUILD_DIR/crc_paths (default build/arm64, built by the arm64 preset)
under qemu-aarch64 (Debian qemu-user-static) one instruction a translation
block (-singlestep) with every block's execution logged (-d nochain,exec):
each log line is one guest instruction executed. The count of 3 passes over
KILOBYTES (default 32) less that of 1 pass is two updates alone (start-up and
filling the buffer cancel out); printed per byte for each path the
emulated processor runs (qemu's default processor has the CRC32 and PMULL
instructions), with its ratio to the portable slicing-by-8. Emulated time is
no measure of a processor, instructions are one of the work each path asks.
"""
import os
import shutil
import subprocess
import sys
import tempfile


def instructions(qemu, prog, kind, size, passes):
    with tempfile.TemporaryDirectory() as tmp:
        log = os.path.join(tmp, 'exec.log')
        subprocess.run([qemu, '-singlestep', '-d', 'nochain,exec', '-D', log, prog, kind, str(size), str(passes)],
                       check=True, stderr=subprocess.DEVNULL)
        count = 0
        with open(log, 'rb') as f:
            for line in f:
                if line.startswith(b'Trace '):
                    count += 1
        return count


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else 'build/arm64'
    size = int(sys.argv[2]) * 1024 if len(sys.argv) > 2 else 32 * 1024
    prog = os.path.join(build, 'crc_paths')
    qemu = shutil.which('qemu-aarch64-static') or shutil.which('qemu-aarch64')
    if not qemu or not os.path.exists(prog):
        sys.exit('needs qemu-aarch64 and ' + prog + ' (cmake --preset arm64 && cmake --build --preset arm64)')
    kinds = subprocess.run([qemu, prog, '--kinds'], check=True, capture_output=True, text=True).stdout.split()
    print(f'CRC-32 over {size} bytes under {os.path.basename(qemu)}: guest instructions per byte')
    per_byte = {}
    for kind in kinds:
        two = instructions(qemu, prog, kind, size, 3) - instructions(qemu, prog, kind, size, 1)
        per_byte[kind] = two / (2 * size)
    base = per_byte.get('slicing-by-8')
    for kind in kinds:
        ratio = f'  {per_byte[kind] / base:5.3f} of slicing-by-8' if base else ''
        print(f'  {kind:14s} {per_byte[kind]:7.3f}{ratio}')


if __name__ == '__main__':
    main()
