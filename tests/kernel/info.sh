# list and info through the kernel show what the gadget printer holds, the
# same values as on the simulated bus, and usblp has the printer back after.
. "$TB_SOURCE/tests/kernel/lib.sh"

printer=MV-KR5:firmware=02.04:serial=TKR5K0042:usb-serial=on
# The USB location, and the key made from it, are the bus's own. --simulate
# lists the real printers too, so the simulated bus is asked first.
without_location='map(del(.keyUSBdevice))'
simulated() { "$cli" --json --simulate "$1" "$2" | jq -S "$without_location"; }
simulated_info=$(simulated "$printer" info)
simulated_list=$(simulated "$printer" list)
simulated_off=$(simulated MV-KR5:firmware=02.04 info)

start_gadget "$printer"
info=$(cli_json . info)
field() { jq -r ".[0].$1" <<<"$info"; }
check "info finds one printer" equals 1 "$(jq length <<<"$info")"
check "info shows the printer's serial number" equals TKR5K0042 "$(field printerSerialNumber)"
check "info shows the firmware" equals 02.04 "$(field firmwareVersion)"
check "info shows the USB serial-number option on" equals TKR5K0042 "$(field serialNumberUSB)"
check "info shows the model from the device ID" equals MV-KR5 "$(field model)"
check "info shows the lifetime counter" equals 12345 "$(field lifetimeCounter)"
check "info shows the colour table" equals 1.05/5C05 \
    "$(field colorTableVersion)/$(field colorTableChecksum300)"
check "info --json is the simulated bus's" equals "$simulated_info" \
    "$(jq -S "$without_location" <<<"$info")"
check "usblp has the printer back after info" wait_until 10 usblp_bound

list=$(cli_json . list)
check "list --json is the simulated bus's" equals "$simulated_list" \
    "$(jq -S "$without_location" <<<"$list")"
check "usblp has the printer back after list" wait_until 10 usblp_bound

# The option off: no serial-number string from the next power-on.
stop_gadget
start_gadget MV-KR5:firmware=02.04
check "info shows the USB serial-number option off" equals "$simulated_off" \
    "$(cli_json "$without_location" info | jq -S .)"

finish
