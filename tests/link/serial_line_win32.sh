#!/bin/sh
# Runs the Windows serial line test under wine with the controller simulator
# (a Linux program) at the other end: wine's COM9 is pointed at the
# simulator's pseudo-terminal, inside WINEPREFIX, never the user's own.
#
#   serial_line_win32.sh SIMULATOR LINK_TESTS_EXE
set -eu
sim=$1
tests=$2
: "${WINEPREFIX:?WINEPREFIX must name the test build's own wine folder}"
work=$(mktemp -d "${TMPDIR:-/tmp}/melotir-line.XXXXXX")
com=$WINEPREFIX/dosdevices/com9
simpid=
cleanup() {
    [ -n "$simpid" ] && kill "$simpid" 2>/dev/null || true
    rm -f "$com"
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$WINEPREFIX/dosdevices"
rm -f "$com"

# Lost, corrupt, short and noisy answers, a power loss and a vanishing
# device, each once; the simulator keeps COM9 pointing at its device.
"$sim" --link "$com" --exit-after-job --record "$work/executed" \
    --power-off-ms 1500 --vanish-ms 1500 \
    --fault lose@5 --fault corrupt@12 --fault short@20 --fault garbage@31 \
    --fault late@40 --fault power-loss@55 --fault vanish@80 \
    >"$work/sim.out" 2>"$work/sim.err" &
simpid=$!
for _ in $(seq 100); do
    [ -e "$com" ] && break
    sleep 0.1
done
[ -e "$com" ] || { echo "the simulator did not start"; cat "$work/sim.err"; exit 1; }

status=0
MELOTIR_TEST_COM='\\.\COM9' MELOTIR_TEST_RECORD=$(winepath -w "$work/executed" 2>/dev/null) \
    wine "$tests" --gtest_filter='SerialLineTest.*' || status=$?
# The simulator ends once the job has and the port is closed; a test that
# failed before leaves it waiting.
for _ in $(seq 150); do
    kill -0 "$simpid" 2>/dev/null || break
    sleep 0.1
done
kill "$simpid" 2>/dev/null || true
wait "$simpid" || true
simpid=
cat "$work/sim.err"
exit "$status"
