# The program killed (SIGKILL) at each step of an update, the printer
# outliving it: list and info meanwhile send the printer nothing of an
# update, and the next update --yes carries the same attempt to 02.06 and
# both tables, the one success in the history.
. "$TB_SOURCE/tests/kernel/lib.sh"

# The commands that change a printer: the tables (19, 20, 22) and the
# rewrite command and image (40, 41).
changing='[.commands[] | select(. == 19 or . == 20 or . == 22 or . == 40 or . == 41)] | length'
frames_of() { printer_state "[.commands[] | select(. == $1)] | length"; }
speaks() { [ "$(printer_state .silent)" = false ]; }
step_shown() { grep -qF "\"text\":\"$1\"" /run/kill.out; }

# kill_at NAME CONDITION...: an update of $printer killed once the condition
# holds; $settle is the printer's own end of what it had started.
kill_at() {
    local name=$1
    shift
    export XDG_DATA_HOME=/run/data-kill-$name
    start_gadget "$printer"
    "$cli" --json update --yes >/run/kill.out 2>>/run/cli-errors.log &
    local pid=$!
    check "$name: the update reaches the step" wait_until 60 "$@"
    kill -KILL "$pid"
    wait "$pid" 2>/dev/null
    # A printer held silent for the kill speaks again.
    kill -USR2 "$gadget_pid"
    wait_until 10 speaks
    # What the printer had started (programming, its restarts) it finishes
    # by itself; then it is on the bus again. An image cut off half-way
    # leaves it in its update mode, which no wait changes.
    wait_until 15 $settle || true
    wait_until 30 usblp_bound
    local before
    before=$(printer_state "$changing")
    "$cli" list >/dev/null 2>>/run/cli-errors.log
    "$cli" info >/dev/null 2>>/run/cli-errors.log
    check "$name: list and info send no firmware, table or restart" equals \
        "$before" "$(printer_state "$changing")"
    check "$name: the next update --yes finishes it" equals \
        "0 Firmware version updated from 02.03 to 02.06" "$(update_outcome)"
    check "$name: the printer runs 02.06" equals 02.06/false \
        "$(printer_state '.firmware + "/" + (.updateMode | tostring)')"
    check "$name: both tables were written" equals \
        "MV-KR5_300_0201.CWD MV-KR5_600_0100.CWD" "$(printer_state '.tablesWritten | join(" ")')"
    check "$name: the history holds the one attempt, succeeded" equals \
        succeeded "$(cli_json '[.[].result] | join(" ")' history)"
    stop_gadget
}

has_rewrite() { [ "$(frames_of 40)" -ge 1 ]; }
has_image() { [ "$(frames_of 41)" -ge 1 ]; }
in_update_mode() { [ "$(printer_state .updateMode)" = true ]; }
runs_new_firmware() { [ "$(printer_state '.firmware + "/" + (.updateMode | tostring)')" = 02.06/false ]; }
has_table_data() { [ "$(frames_of 20)" -ge 1 ]; }
printer=MV-KR5:time-scale=0.5
settle=in_update_mode kill_at after-code-40 has_rewrite
settle=runs_new_firmware kill_at during-the-image step_shown "Writing firmware ..."
settle=runs_new_firmware kill_at after-the-image has_image
# The tables go out in well under a second: the printer takes the first
# table's data and then falls silent, which holds the update there until
# the kill.
printer=MV-KR5:time-scale=0.5:silent-after=20
settle=runs_new_firmware kill_at during-the-tables has_table_data

finish
