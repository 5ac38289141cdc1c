# Another program holding the printer through libusb, and a print job being
# written through usblp's /dev/usb/lp0, are both the printer in use by
# another application: info says so, an update waits and says so, and
# neither the holder nor the job is cut off; an update started once the
# printer is free runs to its end. While one program updates the printer, a
# second one, in another environment or of another user, sends it nothing and
# names that program.
. "$TB_SOURCE/tests/kernel/lib.sh"

busy_text="Another application is using the printer. Please proceed when the printer becomes available."
start_gadget MV-KR5:time-scale=0.5
printer_status() { cli_json '.[0].printerStatus' info; }
# start_update: in the background, its events in /run/update.out.
start_update() {
    "$cli" --json update --yes >/run/update.out 2>/run/update.err &
    update_pid=$!
}
told_busy() { [ "$(grep -cF "$busy_text" /run/update.err)" -ge "${1:-1}" ]; }
# The update that waited ends either way; whether it goes on by itself once
# the printer is free is left to the tests on the simulated bus.
end_update() { wait "$update_pid" || true; }
succeeds() { [ "$(update_outcome | cut -d' ' -f1)" = 0 ]; }

# A second process with the interface claimed.
"$TB_BUILD/bin/tb-hold-interface" f7a0 0105 >/run/holder.out 2>>/run/cli-errors.log &
holder=$!
check "the holder claims the interface" wait_until 10 grep -q held /run/holder.out
check "info says another application holds the printer" equals \
    "In use by other application" "$(printer_status)"
start_update
check "the update waits for the holder and says so" wait_until 20 told_busy
check "the holder still holds the interface" kill -0 "$holder"
kill "$holder"
check "the holder let go by itself" wait "$holder"
end_update
check "an update after the holder let go runs to its end" succeeds
check "the printer runs 02.06" equals 02.06 "$(printer_state .firmware)"
check "usblp has the printer back after the wait" wait_until 10 usblp_bound

# A print job through the kernel's printer driver, whose end the test
# decides: a spooler copying from a pipe.
job_id="JOB-$$-$RANDOM"
mkfifo /run/job
cat /run/job >/dev/usb/lp0 &
job=$!
exec 7>/run/job
printf '%s-START' "$job_id" >&7
job_part_arrived() { printer_state .discarded | base64 -d | grep -q "$job_id-$1"; }
check "the print job's first part reaches the printer" wait_until 10 job_part_arrived START
check "info leaves the print job alone and says the printer is in use" equals \
    "In use by other application" "$(printer_status)"
start_update
check "an update waits for the print job and says so" wait_until 20 told_busy
# Its next try too, by when the program's own watch of the claim has looked
# again as well.
check "the update keeps waiting for the print job" wait_until 20 told_busy 2
printf '%s-END' "$job_id" >&7
exec 7>&-
check "the print job is written to its end" wait "$job"
check "the whole print job reaches the printer" wait_until 10 job_part_arrived END
end_update
check "an update after the print job runs to its end" succeeds
check "usblp has the printer back after the update" wait_until 10 usblp_bound

# An update owns its printer from its start, its agreement waiting for the
# user on a terminal as long as the user reads. No other program, in another
# environment or of another user, changes the printer meanwhile: the lock is
# the machine's. Then the user agrees, and the owner's update ends as if
# nobody had tried.
stop_gadget
start_gadget MV-KR5:firmware=02.05:time-scale=0.5
mkfifo /run/owner.in
script -qfec "$cli update" /dev/null </run/owner.in >/run/owner.out 2>&1 &
owner_terminal=$!
exec 3>/run/owner.in
asks_agreement() { grep -q "I Agree" /run/owner.out; }
check "the owner's update asks for the agreement" wait_until 60 asks_agreement
asks_agreement || sed 's/^/    /' /run/owner.out
owner=$(pgrep -x tbprinters-cli)
frames_before=$(printer_state '.commands | length')
held_by="Being updated by another program (process $owner)"
refused="Process $owner is updating it. Wait until its update has ended"
sent_nothing() { ! grep -q "sending printer command" /run/second.err; }
# What the desktop's udev rule gives the user at the seat.
chmod o+rw /dev/bus/usb/*/*
mkdir -p /tmp/other/prog/bin && chown nobody /tmp/other
# The build folder need not be open to other users: the program and its
# resources are copied where they are.
cp "$cli" /tmp/other/prog/bin/
cp -r "$TB_BUILD/share" /tmp/other/prog/
chmod -R o+rX /tmp/other/prog
for as in "the same environment" "another environment" "another user"; do
    case $as in
        "another user")
            run_second() {
                setpriv --reuid=65534 --regid=65534 --clear-groups env -i PATH="$PATH" \
                    HOME=/tmp/other XDG_CONFIG_HOME=/tmp/other XDG_DATA_HOME=/tmp/other \
                    XDG_STATE_HOME=/tmp/other /tmp/other/prog/bin/tbprinters-cli "$@"
            }
            ;;
        "another environment")
            run_second() { env -u XDG_RUNTIME_DIR TMPDIR=/tmp/other HOME=/tmp/other "$cli" "$@"; }
            ;;
        *) run_second() { "$cli" "$@"; } ;;
    esac
    while IFS=$'\t' read -r command status text; do
        # shellcheck disable=SC2086 # the command's words
        run_second -v $command >/run/second.out 2>/run/second.err
        check "a second $command in $as ends with status $status" equals "$status" "$?"
        check "a second $command in $as names the owner" \
            grep -qF "$text" /run/second.out /run/second.err
        check "a second $command in $as sends the printer nothing" sent_nothing
    done <<EOF
list	0	$held_by
info	0	$held_by
update --yes	1	$refused
usb-serial on	1	$refused
reset-counter M	1	$refused
EOF
done
check "the printer heard nothing while the owner's agreement waited" equals \
    "$frames_before" "$(printer_state '.commands | length')"
# I Agree, Continue, then Update Firmware at the final warning.
printf 'y\n\n2\n' >&3
owner_ended() { ! kill -0 "$owner_terminal" 2>/dev/null; }
check "the owner's update ends" wait_until 120 owner_ended
exec 3>&-
echo "  the owner's last lines:"
tail -n 4 /run/owner.out | sed 's/^/    /'
check "the owner's update succeeded" grep -q "succeeded: Firmware version updated from 02.05 to 02.06" \
    /run/owner.out
check "the printer runs 02.06 after the owner's update" equals 02.06 "$(printer_state .firmware)"
check "both tables were written by the owner" equals \
    "MV-KR5_300_0201.CWD MV-KR5_600_0100.CWD" "$(printer_state '.tablesWritten | join(" ")')"

finish
