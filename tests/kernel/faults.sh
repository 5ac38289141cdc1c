# Faults of an update through the kernel, told as on the simulated bus: a
# printer found in its update mode is recovered; one unplugged in the middle
# of the image write, or one that does not come back from a restart, is
# reported and its update carried to the end by the next run once
# power-cycled.
. "$TB_SOURCE/tests/kernel/lib.sh"

# Limits that end the waits for the printer in seconds, not minutes.
mkdir -p "$XDG_CONFIG_HOME/tbprinters"
echo '{"firmwareUpdateRestartLimitSeconds": 6, "firmwareUpdateProgrammingLimitSeconds": 6}' \
    >"$XDG_CONFIG_HOME/tbprinters/defaults.json"

# An update history of the case's own.
new_history() { export XDG_DATA_HOME=/run/data-$1; }

# After the power cycle the printer is in its update mode with the old
# firmware, the attempt open in the history: on the simulated bus that is a
# printer set so, with the same history.
for fault in unplug-on=41 fault=no-return; do
    printer=MV-KR5:$fault:time-scale=0.5
    new_history "simulated-$fault"
    simulated_told=$(update_outcome --simulate "$printer")
    simulated_after=$(update_outcome --simulate MV-KR5:update-mode:time-scale=0.5)
    new_history "$fault"
    start_gadget "$printer"
    check "$fault: the update is told as on the simulated bus" equals "$simulated_told" "$(update_outcome)"
    check "$fault: the printer kept its old firmware" equals 02.03 "$(printer_state .firmware)"
    # The fault taken away, as the simulator panel's switch does.
    kill -USR2 "$gadget_pid"
    kill -USR1 "$gadget_pid"
    check "$fault: the printer is back after a power cycle" wait_until 20 usblp_bound
    check "$fault: the next run carries the update on as on the simulated bus" \
        equals "$simulated_after" "$(update_outcome)"
    # Unplugged with the image, it is back in its update mode with the old
    # firmware: the carried-on run sends the image again and ends the update.
    if [ "$fault" = unplug-on=41 ]; then
        check "$fault: the carried-on run updates the printer" equals \
            "0 Firmware version updated from 02.03 to 02.06" "$simulated_after"
    fi
    runs_new_firmware() {
        [ "$(printer_state '.firmware + "/" + (.updateMode | tostring)')" = 02.06/false ]
    }
    check "$fault: the printer ends running 02.06" wait_until 30 runs_new_firmware
    check "$fault: info reads 02.06 back" equals 02.06 "$(cli_json '.[0].firmwareVersion' info)"
    stop_gadget
done

new_history update-mode
start_gadget MV-KR5:update-mode:time-scale=0.5
check "a printer found in its update mode is recovered" equals \
    "0 Firmware version updated from 02.03 to 02.06" "$(update_outcome)"
check "the recovered printer runs 02.06" equals 02.06/false \
    "$(printer_state '.firmware + "/" + (.updateMode | tostring)')"
check "usblp has the recovered printer back" wait_until 10 usblp_bound

finish
