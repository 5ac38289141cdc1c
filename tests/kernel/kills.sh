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

# Where the printer is once done with what it had started: its firmware,
# whether in its update mode, how many images it took, and a frame still
# arriving.
printer_left() {
    printer_state '[.firmware, (.updateMode | tostring),
        ([.commands[] | select(. == 41)] | length | tostring)]
        + (if .receiving then ["receiving"] else [] end) | join("/")'
}
left_as() { [ "$(printer_left)" = "$1" ]; }

# kill_at NAME LEFT CONDITION...: an update of $printer killed once the
# condition holds, which leaves the printer as LEFT (see printer_left).
kill_at() {
    local name=$1 left=$2
    shift 2
    export XDG_DATA_HOME=/run/data-kill-$name
    start_gadget "$printer"
    "$cli" --json update --yes >/run/kill.out 2>>/run/cli-errors.log &
    local pid=$!
    check "$name: the update reaches the step" wait_until 60 "$@"
    kill -KILL "$pid"
    wait "$pid" 2>/dev/null
    echo "  $name: killed; the frame arriving: $(jq -c .receiving "$state")"
    echo "  $name: the program's last lines"
    tail -n 2 /run/kill.out | sed 's/^/    /'
    # A printer held silent or slow for the kill is itself again.
    kill -USR2 "$gadget_pid"
    wait_until 10 speaks
    # What the printer had started (programming, its restarts) it finishes
    # by itself, and the rest of a frame cut off it drops; then it is on
    # the bus again.
    wait_until 20 left_as "$left"
    check "$name: the kill leaves the printer at $left" equals "$left" "$(printer_left)"
    wait_until 30 usblp_bound
    local before
    before=$(printer_state "$changing")
    echo "  $name: list and info then"
    "$cli" list 2>>/run/cli-errors.log | sed 's/^/    /'
    "$cli" info 2>>/run/cli-errors.log | grep -E '^(Printer Status|Firmware Version):' |
        sed 's/^/    /'
    check "$name: list and info send no firmware, table or restart" equals \
        "$before" "$(printer_state "$changing")"
    check "$name: the next update --yes finishes it" equals \
        "0 Firmware version updated from 02.03 to 02.06" "$(update_outcome)"
    echo "  $name: the next update's steps"
    jq -r '"    " + .text' /run/update-events.json
    # Carried on from where it stood: nothing done twice, nothing left out.
    check "$name: one rewrite and one whole image in all" equals "1 1" \
        "$(frames_of 40) $(frames_of 41)"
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
# Some of the image and less than half: the program is still writing the
# rest, which the printer's queue on the bus cannot hold.
has_part_of_image() {
    [ "$(printer_state '.receiving.command == 41 and .receiving.received < .receiving.size / 2')" = true ]
}
has_table_data() { [ "$(frames_of 20)" -ge 1 ]; }
printer=MV-KR5:time-scale=0.5
kill_at after-code-40 02.03/true/0 has_rewrite
# The printer takes the image over 4 s, within the program's 5 s for a
# write, and drops what it got once the program is gone.
printer=MV-KR5:time-scale=0.5:image-seconds=4
kill_at during-the-image 02.03/true/0 has_part_of_image
printer=MV-KR5:time-scale=0.5
kill_at after-the-image 02.06/false/1 has_image
# The tables go out in well under a second: the printer takes the first
# table's data and then falls silent, which holds the update there until
# the kill.
printer=MV-KR5:time-scale=0.5:silent-after=20
kill_at during-the-tables 02.06/false/1 has_table_data

finish
