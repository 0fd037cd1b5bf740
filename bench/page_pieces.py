#!/usr/bin/env python3
# Tells in what pieces (folios) the page cache holds each named file's pages; needs root.
"""Counts the pieces the system's page cache holds a file in, by their size.

    sudo bench/page_pieces.py FILE [FILE ...]

How a file's pages came into the page cache (written, read in pieces, read ahead) decides these
pieces, from 4 KiB to 2 MiB, and reads from small ones cost more. Each file is mapped and every page
touched, which brings pages that are not cached in as well; /proc/self/pagemap gives each page's
frame and /proc/kpageflags whether it heads or continues a larger piece.
"""

import collections
import mmap
import os
import struct
import sys

PAGE = 4096
PRESENT = 1 << 63
FRAME_MASK = (1 << 55) - 1
COMPOUND_HEAD = 1 << 15
COMPOUND_TAIL = 1 << 16


def pieces(path):
    descriptor = os.open(path, os.O_RDONLY)
    try:
        size = os.fstat(descriptor).st_size
        mapping = mmap.mmap(descriptor, size, prot=mmap.PROT_READ)
    finally:
        os.close(descriptor)
    pages = (size + PAGE - 1) // PAGE
    for page in range(pages):
        mapping[page * PAGE]
    start = next(int(line.split("-")[0], 16) for line in open("/proc/self/maps") if line.rstrip().endswith(path))
    counts = collections.Counter()
    run = 0
    with open("/proc/self/pagemap", "rb") as pagemap, open("/proc/kpageflags", "rb") as flags:
        for page in range(pages):
            pagemap.seek((start // PAGE + page) * 8)
            entry = struct.unpack("Q", pagemap.read(8))[0]
            if not entry & PRESENT:
                continue
            flags.seek((entry & FRAME_MASK) * 8)
            flag = struct.unpack("Q", flags.read(8))[0]
            if flag & COMPOUND_TAIL:
                run += 1
                continue
            if run:
                counts[run] += 1
            run = 1 if flag & COMPOUND_HEAD else 0
            if not run:
                counts[1] += 1
        if run:
            counts[run] += 1
    mapping.close()
    return pages, counts


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    for path in sys.argv[1:]:
        path = os.path.realpath(path)
        pages, counts = pieces(path)
        shown = ", ".join(f"{count} of {size * PAGE // 1024} KiB" for size, count in sorted(counts.items()))
        print(f"{path}: {pages} pages in {shown}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
