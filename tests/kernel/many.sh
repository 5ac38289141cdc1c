# Four printers on four buses of the kernel at once: listed with their own
# values (the USB serial-number option on and off, two models) as on the
# simulated bus, usblp given back after list and info; updated together by update --all with each restart matched to its
# own update and usblp given back to each; then updated again with one
# unplugged during its image and one losing its power during its tables,
# which the next update --all finishes without touching the other two.
. "$TB_SOURCE/tests/kernel/lib.sh"

# settings [JSON-MEMBERS]: the MV14 admitted beside the MV-KR5, and more.
settings() {
    mkdir -p "$XDG_CONFIG_HOME/tbprinters"
    echo "{\"admittedModels\": [\"MV-KR5\", \"MV14\"]${1:+, $1}}" \
        >"$XDG_CONFIG_HOME/tbprinters/defaults.json"
}
# The wait for a printer that does not come back from programming ends in
# seconds, not minutes, yet far past the others' restarts: in a busy guest,
# and on the simulated bus, which has no enumeration to wait for.
limit_in_guest='"firmwareUpdateProgrammingLimitSeconds": 20'
limit_simulated='"firmwareUpdateProgrammingLimitSeconds": 6'
settings

# Two MV-KR5 below 02.05 (the intermediate firmware restarts them twice),
# one with the USB serial-number option on, and another model.
printers=(
    MV-KR5:firmware=02.03:serial=TKR5M0001:time-scale=0.25
    MV-KR5:firmware=02.04:serial=TKR5M0002:time-scale=0.25
    MV-KR5:firmware=02.05:serial=TKR5M0003:usb-serial=on:time-scale=0.25
    MV14:serial=T14M00004:time-scale=0.25
)
serials="T14M00004 TKR5M0001 TKR5M0002 TKR5M0003"
shipped_firmware=(02.06 02.06 02.06 01.61)
shipped_tables=("MV-KR5_300_0201 MV-KR5_600_0100" "MV-KR5_300_0201 MV-KR5_600_0100"
    "MV-KR5_300_0201 MV-KR5_600_0100" "MV14_300_0161 MV14_600_0161")
all_printers() { local IFS=,; echo "$*"; }

# What the printers' report of an update says, printer by printer, without
# the USB location and its key, which are the bus's own.
by_serial='map(del(.keyUSBdevice, .printer)) | sort_by(.printerSerialNumber // .serial // "", tostring)'
summary() { jq -c "select(.event == \"summary\") | .printers | $by_serial"; }

# --simulate lists the real printers too: the simulated bus is asked first.
simulated() { "$cli" --json --simulate "$(all_printers "${printers[@]}")" "$1" | jq -S "$by_serial"; }
simulated_list=$(simulated list)
simulated_info=$(simulated info)
export XDG_DATA_HOME=/run/data-simulated
settings "$limit_simulated"
simulated_faults=$("$cli" --json --simulate "$(all_printers "${printers[0]}" \
    "${printers[1]}:unplug-on=41" "${printers[2]}:unplug-on=20" "${printers[3]}")" \
    update --all --yes 2>>/run/cli-errors.log | summary)
settings

start_all() {
    local number
    for number in 0 1 2 3; do
        start_gadget "$1" "$number"
        shift
    done
}
# changes N: how many frames that change a printer (tables 19, 20, 22;
# rewrite and image 40, 41) printer N took.
changes() {
    printer_state '[.commands[] | select(. == 19 or . == 20 or . == 22 or . == 40 or . == 41)]
        | length' "$1"
}
ends_updated() {
    local number=$1 table
    check "printer $number runs ${shipped_firmware[number]}" equals \
        "${shipped_firmware[number]}/false" \
        "$(printer_state '.firmware + "/" + (.updateMode | tostring)' "$number")"
    for table in ${shipped_tables[number]}; do
        check "printer $number holds the bytes of $table.cwd" equals \
            "$(base64 -w0 "$TB_BUILD/share/tbprinters/$table.cwd")" \
            "$(printer_state ".tableData[\"$table.CWD\"]" "$number")"
    done
    check "usblp has printer $number back" wait_until 10 usblp_bound "$number"
}

export XDG_DATA_HOME=/run/data-together
start_all "${printers[@]}"
check "list --json shows the four as on the simulated bus" equals "$simulated_list" \
    "$(cli_json . list | jq -S "$by_serial")"
check "info --json shows the four as on the simulated bus" equals "$simulated_info" \
    "$(cli_json . info | jq -S "$by_serial")"
for number in 0 1 2 3; do
    check "usblp has printer $number back after list and info" wait_until 10 usblp_bound "$number"
done

events=$("$cli" --json update --all --yes 2>>/run/cli-errors.log)
check "update --all exits with success" equals 0 "$?"
check "update --all updates the four" equals \
    "succeeded succeeded succeeded succeeded" \
    "$(summary <<<"$events" | jq -r 'map(.result) | join(" ")')"
for number in 0 1 2 3; do
    ends_updated "$number"
done
check "info reads each printer's new firmware back" equals "01.61 02.06 02.06 02.06" \
    "$(cli_json 'sort_by(.printerSerialNumber) | map(.firmwareVersion) | join(" ")' info)"
returns() {
    jq -r "select(.event == \"returned\" and .printer == \"$1\") | .text" <<<"$events" |
        paste -sd'|'
}
key_of() { cli_json ".[] | select(.printerSerialNumber == \"$1\") | .keyUSBdevice" info; }
check "the printer on 02.03 came back through its intermediate firmware" equals \
    "The printer is back|The printer runs its intermediate firmware and restarts once more|The printer is back with firmware 02.06" \
    "$(returns "$(key_of TKR5M0001)")"
check "the history holds four attempts, each succeeded, one for each printer" equals \
    "$(for serial in $serials; do echo "$serial succeeded"; done)" \
    "$(cli_json 'sort_by(.printerSerialNumber) | .[] | .printerSerialNumber + " " + .result' history)"

# A print job through each printer's usblp device reaches that printer.
for number in 0 1 2 3; do
    printf 'TB-PRINT-JOB-%s-%s' "$number" "$$" >"/dev/usb/$(lp_of "$number")"
done
job_arrived() {
    printer_state .discarded "$1" | base64 -d | grep -q "TB-PRINT-JOB-$1-$$"
}
for number in 0 1 2 3; do
    check "the print job through printer $number's usblp reaches it" wait_until 10 \
        job_arrived "$number"
done

# Printer 1 unplugged when its image arrives, printer 2 losing its power
# when its first table's data does; both powered on once the run is over.
for number in 3 2 1 0; do
    stop_gadget "$number"
done
export XDG_DATA_HOME=/run/data-faults
settings "$limit_in_guest"
start_all "${printers[0]}" "${printers[1]}:unplug-on=41" "${printers[2]}:unplug-on=20" \
    "${printers[3]}"
"$cli" --json update --all --yes >/run/faults.out 2>>/run/cli-errors.log
check "update --all fails" equals 1 "$?"
check "the two faulted printers wait for their return, the others are updated" equals \
    "T14M00004 succeeded|TKR5M0001 succeeded|TKR5M0002 waiting|TKR5M0003 waiting" \
    "$(summary </run/faults.out | jq -r 'map(.serial + " " + .result) | join("|")')"
check "the two faults are told as on the simulated bus" equals "$simulated_faults" \
    "$(summary </run/faults.out)"

# The next update --all finishes both and sends the other two nothing.
for number in 1 2; do
    kill -USR2 "${gadget_pids[number]}"
    kill -USR1 "${gadget_pids[number]}"
    check "printer $number is back after a power cycle" wait_until 20 usblp_bound "$number"
done
untouched="$(changes 0) $(changes 3)"
events=$("$cli" --json update --all --yes 2>>/run/cli-errors.log)
check "the next update --all exits with success" equals 0 "$?"
for number in 1 2; do
    ends_updated "$number"
done
check "the next update --all sends printers 0 and 3 nothing" equals "$untouched" \
    "$(changes 0) $(changes 3)"
check "the history holds four attempts, each succeeded" equals \
    "succeeded succeeded succeeded succeeded" "$(cli_json 'map(.result) | join(" ")' history)"

finish
