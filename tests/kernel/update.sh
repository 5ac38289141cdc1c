# The whole update of an MV-KR5 from 02.03 through the kernel: code 40 into
# update mode, code 41 into the intermediate firmware, its own restart into
# 02.06, each a real disconnect and re-enumeration; then the tables, the
# history, usblp given back and a print job through it.
. "$TB_SOURCE/tests/kernel/lib.sh"

start_gadget MV-KR5:time-scale=0.5
events=$("$cli" --json update --yes 2>>/run/cli-errors.log)
status=$?
event_texts() { jq -r "select(.event == \"$1\") | .text" <<<"$events"; }
check "the update exits with success" equals 0 "$status"
check "the update ends in success" equals \
    "Firmware version updated from 02.03 to 02.06" "$(event_texts succeeded)"
check "the printer left and came back three times" equals 3 "$(event_texts returned | wc -l)"
check "the printer returned with the intermediate firmware, then 02.06" equals \
    "The printer is back|The printer runs its intermediate firmware and restarts once more|The printer is back with firmware 02.06" \
    "$(event_texts returned | paste -sd'|')"
check "the printer runs 02.06" equals 02.06 "$(printer_state .firmware)"
check "the printer left its update mode" equals false "$(printer_state .updateMode)"
check "both tables were written" equals "MV-KR5_300_0201.CWD MV-KR5_600_0100.CWD" \
    "$(printer_state '.tablesWritten | join(" ")')"
for table in MV-KR5_300_0201 MV-KR5_600_0100; do
    check "the printer holds the bytes of $table.cwd" equals \
        "$(base64 -w0 "$TB_BUILD/share/tbprinters/$table.cwd")" \
        "$(printer_state ".tableData[\"$table.CWD\"]")"
done
check "info reads 02.06 back" equals 02.06 "$(cli_json '.[0].firmwareVersion' info)"
check "usblp has the printer back after the update" wait_until 10 usblp_bound

history=$(cli_json '.[0] | [.result, .firmwareBefore, .firmwareAfter] | join(" ")' history)
check "history records the update" equals "succeeded 02.03 02.06" "$history"

# A print job through the kernel's printer driver reaches the printer.
job="TB-PRINT-JOB-$$-$RANDOM"
check "a print job is written through /dev/usb/lp0" sh -c "printf %s '$job' > /dev/usb/lp0"
job_arrived() { printer_state .discarded | base64 -d | grep -q "$job"; }
check "the print job reaches the printer" wait_until 10 job_arrived

finish
