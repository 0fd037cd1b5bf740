#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what landed where, then runs the installed kvd.
# Usage: InstallTest.sh CMAKE BUILD_DIR GENERATOR MAKE_PROGRAM
set -euo pipefail
cmake=$1
build=$2
generator=$3
make_program=$4
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
prefix=/opt/kvd-install-test

# DESTDIR puts every file, even one with an absolute destination, under the stage.
DESTDIR=$stage "$cmake" --install "$build" --prefix "$prefix" >/dev/null
echo "installed:"
(cd "$stage" && find . -type f -o -type l | sort)
outside=$(cd "$stage" && find . \( -type f -o -type l \) -not -path ".$prefix/*")
if [[ -n $outside ]]; then
  echo "written outside the prefix:" "$outside"
  exit 1
fi
root=$stage$prefix
for file in bin/kvd lib/liborvane_kvd.so lib/librxResult.so share/man/man1/kvd.1 \
            share/bash-completion/completions/kvd; do
  [[ -f $root/$file ]] || { echo "missing: $file"; exit 1; }
done

# The installed kvd finds its libraries and the plug-in through its own run path: no settings at all.
work=$stage/work
mkdir "$work"
env -i PATH=/usr/bin:/bin "$root/bin/kvd" sample "$work/sample.Kvd"
walk=$(cd "$work" && env -i PATH=/usr/bin:/bin "$root/bin/kvd" animate sample.Kvd)
grep -q "probe yes, opened yes" <<<"$walk" || { echo "animate did not open the sample:"; echo "$walk"; exit 1; }
grep -q "^\.SS \"kvd animate" "$root/share/man/man1/kvd.1" || { echo "no animate section in the man page"; exit 1; }
bash -n "$root/share/bash-completion/completions/kvd"

# The demo builds kvd, the plug-in and the Python module and nothing else before its install: the
# commands that build kvd alone must write both documents. Ninja lists them without running any.
if [[ $generator == Ninja ]]; then
  commands=$("$make_program" -C "$build" -t commands kvd)
  for written in "--man-page $build/share/man/man1/kvd.1" "--bash-completion $build/share/bash-completion/completions/kvd"; do
    grep -qF -- "$written" <<<"$commands" || { echo "building kvd does not run kvd $written"; exit 1; }
  done
fi
echo "ok"
