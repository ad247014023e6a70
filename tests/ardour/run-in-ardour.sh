#!/usr/bin/env bash
# End-to-end test in Ardour: plays the VST3 and the LV2 build of the plug-in in an Ardour
# session on its Dummy audio backend (no sound card, no display) and checks the MIDI they
# send. Usage: run-in-ardour.sh VST3_BUNDLE LV2_BUNDLE
# Set ZARN_ARDOUR_KEEP=1 to keep the sessions and logs for a look afterwards.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
usage="usage: run-in-ardour.sh VST3_BUNDLE LV2_BUNDLE"
for f in "${1:?$usage}" "${2:?$usage}"; do
    [ -d "$f" ] || { echo "ardour: no plug-in bundle at $f (build it first)"; exit 1; }
done
vst3=$(cd "$1" && pwd)
lv2=$(cd "$2" && pwd)
command -v ardour7-lua >/dev/null || { echo "ardour: ardour7-lua is missing (Debian package ardour; scripts/setup installs it)"; exit 1; }
scanner=$(ls /usr/lib/ardour7/ardour-vst3-scanner /usr/lib/*/ardour7/ardour-vst3-scanner 2>/dev/null | head -n 1 || true)
[ -n "$scanner" ] || { echo "ardour: ardour-vst3-scanner is missing"; exit 1; }

# A home of its own: Ardour's configuration, plug-in paths, scan cache and scripts stay
# inside it, whatever the machine's user has set up.
work=$(mktemp -d "${TMPDIR:-/tmp}/zarn-ardour.XXXXXX")
[ -n "${ZARN_ARDOUR_KEEP:-}" ] && echo "ardour: work folder $work" || trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache" XDG_DATA_HOME="$HOME/.local/share"
export LV2_PATH="$HOME/.lv2"
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$XDG_CONFIG_HOME/ardour7/scripts" "$HOME/.vst3" "$HOME/.lv2" "$work/files"
ln -s "$vst3" "$HOME/.vst3/"
ln -s "$lv2" "$HOME/.lv2/"
cp "$here/tap-trigger.lua" "$here/tap-logger.lua" "$XDG_CONFIG_HOME/ardour7/scripts/"
# Ardour hides its Dummy backend unless told otherwise.
cat > "$XDG_CONFIG_HOME/ardour7/config" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
  </Config>
</Ardour>
XML

# ardour7-lua loads VST3 plug-ins only from the scan cache.
LD_LIBRARY_PATH="$(dirname "$scanner")${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
    timeout 120 "$scanner" -f -q "$HOME/.vst3/ZarnMidiPlayer.vst3" ||
    { echo "ardour: ardour-vst3-scanner could not scan the VST3 bundle"; exit 1; }

status=0
passed=0
failed=0
# Each metre with the formats it is played through: next bar must be the true bar line in
# each, also where Ardour's VST3 bar start (four quarter notes times the bar number) is wrong.
# Not LV2 in eighth-note metres: there Ardour 7 sends time:barBeat as the beats so far plus
# the ticks into the beat divided by 1920, but counts those ticks in 1/1920 of a quarter note,
# so the position it gives is off by up to a sixteenth within every eighth-note beat.
for run in 4/4:VST3,LV2 3/4:VST3,LV2 5/4:VST3,LV2 6/8:VST3 7/8:VST3; do
metre=${run%%:*}
formats=${run#*:}
for format in ${formats//,/ }; do
    label="$format $metre"
    log="$work/$format-${metre/\//-}.log"
    # Two processes: Ardour 7 does not survive loading a session after closing another.
    if timeout -k 10 120 ardour7-lua "$here/play-in-ardour.lua" "$format" "$work/files" build "$metre" > "$log" 2>&1 &&
       timeout -k 10 300 ardour7-lua "$here/play-in-ardour.lua" "$format" "$work/files" play "$metre" >> "$log" 2>&1; then
        passed=$((passed + 1))
        grep -F -e "$label: largest" -e "$label: PASS" "$log"
    else
        failed=$((failed + 1))
        status=1
        echo "---- $label: ardour7-lua output"
        cat "$log"
        grep -q -F -e "$label: largest" -e "$label: FAIL" "$log" || echo "$label: FAIL: no result (ardour7-lua exited early)"
    fi
done
done

echo "ardour: $passed passed, $failed failed"
exit $status
