#!/usr/bin/env bash
# Runs a command where /usr/bin/gsettings answers only after 2 s, slower than the 200 ms that
# JUCE's desktop settings checks (screen scale, dark mode) wait for it, as on a loaded desktop.
# Each call appends its process id to the file named in ZARN_SLOW_GSETTINGS_CALLS, which this
# script sets for the command.
# The command runs in a private mount namespace with an overlay on /usr/bin holding the slow
# gsettings; the system's own folder is untouched. When the machine does not allow that (not
# root, no unshare, no overlayfs), it says so and exits 77, which CTest reports as skipped.
set -euo pipefail

skip() { echo "slow-gsettings: SKIPPED, $*" >&2; exit 77; }

if [ -z "${ZARN_IN_PRIVATE_MOUNTS:-}" ]; then
    [ "$(id -u)" -eq 0 ] || skip "needs root for a private mount namespace"
    command -v unshare >/dev/null || skip "unshare is not installed"
    unshare -m true 2>/dev/null || skip "this machine does not allow a private mount namespace"
    exec env ZARN_IN_PRIVATE_MOUNTS=1 unshare -m --propagation private "$0" "$@"
fi

work=$(mktemp -d)
trap 'umount -l /usr/bin 2>/dev/null; rm -rf "$work"' EXIT
mkdir "$work/upper" "$work/work"
cat > "$work/upper/gsettings" <<'FAKE'
#!/bin/sh
[ -n "${ZARN_SLOW_GSETTINGS_CALLS:-}" ] && echo "$$" >> "$ZARN_SLOW_GSETTINGS_CALLS"
sleep 2
echo "uint32 0"
FAKE
chmod 755 "$work/upper/gsettings"
mount -t overlay overlay -o "lowerdir=/usr/bin,upperdir=$work/upper,workdir=$work/work" /usr/bin \
    2>/dev/null || skip "this machine does not allow an overlay mount on /usr/bin"

export ZARN_SLOW_GSETTINGS_CALLS="$work/calls"
: > "$ZARN_SLOW_GSETTINGS_CALLS"
echo "slow-gsettings: /usr/bin/gsettings answers after 2 s"

# Not exec: the overlay's upper folder is removed once the command ends.
status=0
"$@" || status=$?
exit $status
