#!/usr/bin/env bash
# Runs a command as on a user's machine that lacks some of the system's libraries:
#   hide-libraries.sh unversioned command...   the development links (libfoo.so) are gone,
#                                              the runtime libraries (libfoo.so.N) stay
#   hide-libraries.sh webkit command...        no WebKitGTK under any name
# The command runs in a private mount namespace with an overlay on the library folder in which
# those names are deleted; the system's own folder is untouched. When the machine does not
# allow that (not root, no unshare, no overlayfs), it says so and exits 77, which CTest reports
# as a skipped test.
set -euo pipefail

mode=$1; shift
libdir=/usr/lib/$(gcc -print-multiarch 2>/dev/null || echo x86_64-linux-gnu)
skip() { echo "hide-libraries: SKIPPED, $*" >&2; exit 77; }

if [ -z "${ZARN_IN_PRIVATE_MOUNTS:-}" ]; then
    [ "$(id -u)" -eq 0 ] || skip "needs root for a private mount namespace"
    command -v unshare >/dev/null || skip "unshare is not installed"
    unshare -m true 2>/dev/null || skip "this machine does not allow a private mount namespace"
    exec env ZARN_IN_PRIVATE_MOUNTS=1 unshare -m --propagation private "$0" "$mode" "$@"
fi

work=$(mktemp -d)
trap 'umount -l "$libdir" 2>/dev/null; rm -rf "$work"' EXIT
mkdir "$work/upper" "$work/work"
mount -t overlay overlay -o "lowerdir=$libdir,upperdir=$work/upper,workdir=$work/work" "$libdir" \
    2>/dev/null || skip "this machine does not allow an overlay mount on $libdir"

unversioned=(libgtk-3.so libglib-2.0.so
             libwebkit2gtk-4.1.so libjavascriptcoregtk-4.1.so libsoup-3.0.so
             libwebkit2gtk-4.0.so libjavascriptcoregtk-4.0.so libsoup-2.4.so)
case $mode in
    unversioned) hidden=("${unversioned[@]}") ;;
    webkit)      hidden=("${unversioned[@]}" libwebkit2gtk-4.1.so.* libwebkit2gtk-4.0.so.*
                         libjavascriptcoregtk-4.1.so.* libjavascriptcoregtk-4.0.so.*) ;;
    *) echo "hide-libraries: unknown mode $mode" >&2; exit 2 ;;
esac

cd "$libdir"
shopt -s nullglob
for name in "${hidden[@]}"; do
    for f in $name; do rm -f "$f"; done
done
for name in "${hidden[@]}"; do
    for f in $name; do
        if [ -e "$f" ] || [ -L "$f" ]; then echo "hide-libraries: $libdir/$f is still visible" >&2; exit 1; fi
    done
done
cd - >/dev/null
echo "hide-libraries: hidden in $libdir: ${hidden[*]}"

# Not exec: the overlay's upper folder is removed once the command ends.
status=0
"$@" || status=$?
exit $status
