#!/usr/bin/env bash
# CI: the README's first steps on a clean clone of this checkout's HEAD, in their order: the demo, then
# the README's install block as pasted (cmake --install into ~/.local, kvd --version, man kvd, the Python
# module imported by /usr/bin/python3 from the user site, with no PYTHONPATH), with HOME a temporary
# folder so that its ~/.local stands for the user's. Fails when any step
# fails, when kvd or its page are not the installed ones, or when what was installed is not what the
# README's table of installed files lists. Builds only the demo's targets, in the release preset.
set -euo pipefail
cd "$(dirname "$0")/.."

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
clone=$work/orvane_kvd
home=$work/home
mkdir "$home"

# The commit itself, fetched by name: HEAD may be on no branch.
head=$(git rev-parse HEAD)
git clone --quiet --no-checkout "$PWD" "$clone"
git -C "$clone" fetch --quiet origin "$head"
git -C "$clone" -c advice.detachedHead=false checkout --quiet --detach "$head"
echo "fresh clone of $head in $clone"
cd "$clone"

# The README's block that installs, from its opening fence to its closing one.
readme_block() {
  awk -v line="$1" '
    /^```/ { if (open && found) { printf "%s", block; exit } open = !open; block = ""; next }
    open { block = block $0 "\n"; if ($0 == line) found = 1 }
  ' README.md
}
install_block=$(readme_block 'cmake --install build/release --prefix ~/.local')
[[ -n $install_block ]] || { echo "README.md has no block with 'cmake --install build/release --prefix ~/.local'"; exit 1; }

echo "== ./scripts/demo.sh"
HOME=$home ./scripts/demo.sh >"$work/demo.log" 2>&1 || { cat "$work/demo.log"; exit 1; }

echo "== the README's install block, as pasted"
printf '%s\n' "$install_block"
{
  printf '%s\n' "$install_block"
  cat <<'EOF'
# What the block left: the installed kvd first on PATH, and its page as man finds it.
[[ $(command -v kvd) == "$HOME/.local/bin/kvd" ]] || { echo "kvd is $(command -v kvd), not the installed one"; exit 1; }
man kvd | grep -q "kvd animate" || { echo "man kvd does not show kvd's page"; exit 1; }
# and Debian's python3 importing the installed module from its user site by itself, with its metadata.
site=$(/usr/bin/python3 -c 'import site; print(site.getusersitepackages())')
[[ $site == "$HOME"/.local/lib/python3*/site-packages ]] || { echo "the user site is $site"; exit 1; }
found=$(cd / && /usr/bin/python3 -c 'import importlib.metadata as m, orvane_kvd
print(orvane_kvd.__file__, m.version("orvane_kvd") == orvane_kvd.__version__)')
[[ $found == "$site/orvane_kvd/__init__.py True" ]] || { echo "python3 imports: $found"; exit 1; }
EOF
} >"$work/install.sh"
# man as a user's shell runs it, without a pager and without a MANPATH of the CI's own.
if ! env -u MANPATH -u PYTHONPATH -u PYTHONUSERBASE -u PYTHONHOME HOME="$home" MANPAGER=cat \
     bash -euo pipefail "$work/install.sh" \
     >"$work/install.log" 2>&1; then
  cat "$work/install.log"
  exit 1
fi
grep -m1 "^kvd " "$work/install.log"

echo "== what was installed, against the README's table"
# The byte code the interpreter writes when it imports the module is no installed file.
installed=$(cd "$home/.local" && find . \( -type f -o -type l \) -not -path '*/__pycache__/*' -printf '%P\n' | sort)
mapfile -t listed < <(sed -n 's/^| `PREFIX\/\([^`]*\)`.*/\1/p' README.md)
[[ ${#listed[@]} -gt 0 ]] || { echo "README.md lists no PREFIX/ files"; exit 1; }
status=0
while IFS= read -r file; do
  covered=no
  for pattern in "${listed[@]}"; do
    # shellcheck disable=SC2053  # the table's entries are patterns
    [[ $file == $pattern ]] && covered=yes
  done
  [[ $covered == yes ]] || { echo "installed, not in the README's table: $file"; status=1; }
done <<<"$installed"
for pattern in "${listed[@]}"; do
  found=no
  while IFS= read -r file; do
    # shellcheck disable=SC2053
    [[ $file == $pattern ]] && found=yes
  done <<<"$installed"
  [[ $found == yes ]] || { echo "in the README's table, not installed: $pattern"; status=1; }
done
[[ $status -eq 0 ]] || exit 1
echo "$(wc -l <<<"$installed") files, each listed; fresh clone: ok"
