#!/usr/bin/env bash
# scripts/setup against a stand-in dpkg and apt: on a machine that has never heard of most
# packages dpkg-query fails while listing the few it knows, and setup must still install the rest;
# on a machine that has them all it must not call apt at all.
set -euo pipefail
src=${KIVO_SOURCE_DIR:?}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree/scripts" "$work/bin"
cp "$src/scripts/setup" "$work/tree/scripts/setup"   # no package.json beside it: npm is not asked

# Stand-ins: dpkg-query knows the packages named in $KNOWN; apt-get records how it was called.
cat > "$work/bin/dpkg-query" <<'SH'
#!/usr/bin/env bash
rc=0
for p in "${@:3}"; do
  if grep -qxF "$p" <<<"$KNOWN"; then echo "$p install ok installed"
  else echo "dpkg-query: no packages found matching $p" >&2; rc=1; fi
done
exit $rc
SH
cat > "$work/bin/apt-get" <<'SH'
#!/usr/bin/env bash
echo "$*" >> "$APT_LOG"
SH
printf '#!/bin/sh\nexec "$@"\n' > "$work/bin/sudo"
chmod +x "$work/bin/"*
export PATH="$work/bin:$PATH" APT_LOG="$work/apt.log"

fail() { echo "FAIL: $*"; [ -f "$APT_LOG" ] && cat "$APT_LOG"; exit 1; }
all=$(sed -n '/^APT_PACKAGES=(/,/^)/p' "$src/scripts/setup" | grep -v '^ *#' | tr -d '()' |
  sed 's/APT_PACKAGES=//' | tr ' ' '\n' | grep -v '^$')

# A bare machine: only git and g++ known.
KNOWN=$'git\ng++' bash "$work/tree/scripts/setup" > "$work/out" 2>&1 || { cat "$work/out"; fail "setup stopped on a bare machine"; }
grep -q '^update$' "$APT_LOG" || fail "apt-get update was not run"
install=$(grep '^install ' "$APT_LOG") || fail "apt-get install was not run"
for p in qt6-base-dev qcoro-qt6-dev xvfb; do
  grep -qw -- "$p" <<<"$install" || fail "$p not installed"
done
for p in git g++; do
  tr ' ' '\n' <<<"$install" | grep -qxF -- "$p" && fail "$p installed again"
done

# A machine that has everything: apt is not asked.
rm -f "$APT_LOG"
KNOWN=$all bash "$work/tree/scripts/setup" > "$work/out" 2>&1 || { cat "$work/out"; fail "setup failed with everything installed"; }
[ ! -f "$APT_LOG" ] || fail "apt-get called with everything installed"
echo "PASS"
