# Shared by the scenarios, which run as root in the guest (see guest): the
# gadget printer, the programs of the build folder, named checks and waits
# with deadlines. TB_BUILD is the build folder, TB_SOURCE the source tree.
set -u
cli=$TB_BUILD/bin/tbprinters-cli
state=/run/gadget-state.json
failures=0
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

usblp_bound() {
    [ -e /dev/usb/lp0 ] &&
        [ "$(basename "$(readlink /sys/bus/usb/drivers/usblp/*-*:1.0/driver 2>/dev/null)")" = usblp ]
}

# start_gadget PRINTER: the printer of --simulate's syntax, plugged in; back
# once the kernel's printer driver has it.
start_gadget() {
    "$TB_BUILD/bin/tbprinters-gadget" --state "$state" "$1" >>/run/gadget.log 2>&1 &
    gadget_pid=$!
    wait_until 30 usblp_bound && return
    echo "FAILED - the gadget printer appears"
    failures=$((failures + 1))
    finish
}

stop_gadget() {
    [ -n "$gadget_pid" ] || return 0
    kill "$gadget_pid" && wait "$gadget_pid"
    gadget_pid=
    rm -f "$state"
}

# printer_state JQ-FILTER: from the gadget printer's own state.
printer_state() {
    jq -r "$1" "$state"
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
    stop_gadget
    [ $failures = 0 ] || { echo "--- gadget log"; cat /run/gadget.log; echo "--- cli errors"; cat /run/cli-errors.log /run/update.err 2>/dev/null; }
    echo "$failures failed"
    exit $((failures > 0))
}
