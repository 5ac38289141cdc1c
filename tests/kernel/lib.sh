# Shared by the scenarios, which run as root in the guest (see guest): the
# gadget printers, the programs of the build folder, named checks and waits
# with deadlines. TB_BUILD is the build folder, TB_SOURCE the source tree.
# Up to four gadget printers, numbered 0 to 3, each on a bus of its own;
# where a function takes a printer's number, it is 0 unless given.
set -u
cli=$TB_BUILD/bin/tbprinters-cli
failures=0
# Each printer's process and state file; printer 0's are also $gadget_pid
# and $state.
gadget_pids=()
state_of() { echo "/run/gadget-state-${1:-0}.json"; }
state=$(state_of 0)
gadget_pid=

# check NAME COMMAND...: one named result line per check.
check() {
    local name=$1
    shift
    if "$@"; then
        echo "ok - $name"
    else
        echo "FAILED - $name"
        failures=$((failures + 1))
    fi
}

# wait_until SECONDS COMMAND...: true once the command is, false at the deadline.
wait_until() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.1
    done
}

# lp_of [N]: printer N's device of the kernel's printer driver (lp0...),
# empty while usblp does not have it. Printer N is on dummy_hcd.N's bus.
lp_of() {
    local bus
    bus=$(basename /sys/devices/platform/dummy_hcd."${1:-0}"/usb* 2>/dev/null)
    ls "/sys/bus/usb/drivers/usblp/${bus#usb}-1:1.0/usbmisc" 2>/dev/null
}

usblp_bound() {
    local lp
    lp=$(lp_of "${1:-0}")
    [ -n "$lp" ] && [ -e "/dev/usb/$lp" ]
}

# start_gadget PRINTER [N]: the printer of --simulate's syntax, plugged in
# as printer N; back once the kernel's printer driver has it. Printers are
# started one after another (see tbprinters-gadget --number).
start_gadget() {
    local number=${2:-0}
    "$TB_BUILD/bin/tbprinters-gadget" --number "$number" --state "$(state_of "$number")" \
        "$1" >>/run/gadget.log 2>&1 &
    gadget_pids[number]=$!
    [ "$number" != 0 ] || gadget_pid=$!
    wait_until 30 usblp_bound "$number" && return
    echo "FAILED - gadget printer $number appears"
    failures=$((failures + 1))
    finish
}

# stop_gadget [N]
stop_gadget() {
    local number=${1:-0}
    [ -n "${gadget_pids[number]:-}" ] || return 0
    kill "${gadget_pids[number]}" && wait "${gadget_pids[number]}"
    gadget_pids[number]=
    [ "$number" != 0 ] || gadget_pid=
    rm -f "$(state_of "$number")"
}

# printer_state JQ-FILTER [N]: from gadget printer N's own state.
printer_state() {
    jq -r "$1" "$(state_of "${2:-0}")"
}

# equals EXPECTED ACTUAL, saying what differs.
equals() {
    [ "$1" = "$2" ] && return 0
    echo "  expected: $1"
    echo "  actual:   $2"
    return 1
}

# cli_json FILTER ARGS...: a filter over the CLI's JSON output.
cli_json() {
    local filter=$1
    shift
    "$cli" --json "$@" 2>>/run/cli-errors.log | jq -r "$filter"
}

# update_outcome [--simulate PRINTER]: the update's exit status and the
# text of its last event; its events are kept in /run/update-events.json.
update_outcome() {
    local events status
    events=$("$cli" --json "$@" update --yes 2>>/run/cli-errors.log)
    status=$?
    printf '%s\n' "$events" >/run/update-events.json
    echo "$status $(tail -n1 <<<"$events" | jq -r .text)"
}

finish() {
    local number
    for number in "${!gadget_pids[@]}"; do
        stop_gadget "$number"
    done
    [ $failures = 0 ] || { echo "--- gadget log"; cat /run/gadget.log; echo "--- cli errors"; cat /run/cli-errors.log /run/update.err 2>/dev/null; }
    echo "$failures failed"
    exit $((failures > 0))
}
