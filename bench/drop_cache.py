#!/usr/bin/env python3
# Drops the named files' pages from the page cache, so that the next reads of them come from the disk.
"""Writes out each file's dirty pages, then asks the kernel to drop all its cached pages.

    bench/drop_cache.py FILE [FILE ...]

Pages below the system's page cache (a virtual disk cached by its host, a drive's own cache) stay
where they are; only the system's own copy goes.
"""

import os
import sys


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    for path in sys.argv[1:]:
        descriptor = os.open(path, os.O_RDONLY)
        try:
            os.fdatasync(descriptor)
            os.posix_fadvise(descriptor, 0, 0, os.POSIX_FADV_DONTNEED)
        finally:
            os.close(descriptor)
    return 0


if __name__ == "__main__":
    sys.exit(main())
