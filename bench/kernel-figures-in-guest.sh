# bench/kernel-figures' measures, run in the kernel guest: each printed as
# "figure NAME: MILLISECONDS".
. "$TB_SOURCE/tests/kernel/lib.sh"

printer=MV-KR5:time-scale=0.5
now_ms() { echo $(($(date +%s%N) / 1000000)); }
# timed NAME COMMAND...: the command's time, if it succeeds.
timed() {
    local name=$1 start
    shift
    start=$(now_ms)
    if "$@" >/dev/null 2>>/run/cli-errors.log; then
        echo "figure $name: $(($(now_ms) - start))"
    else
        echo "FAILED - $name"
    fi
}

export XDG_DATA_HOME=/run/data-simulated
timed simulated-update "$cli" --simulate "$printer" update --all --yes
export XDG_DATA_HOME=/run/data-one
start_gadget "$printer"
timed one-update "$cli" update --all --yes
stop_gadget
export XDG_DATA_HOME=/run/data-four
for number in 0 1 2 3; do
    start_gadget "$printer:serial=TKR5F000$number" "$number"
done
timed four-updates "$cli" update --all --yes
for number in 3 2 1 0; do
    stop_gadget "$number"
done

# The fastest of three, as bench/kernel-figures measures it on the host.
fastest() {
    local name=$1 best='' run took
    shift
    for run in 1 2 3; do
        took=$(timed "$name" "$@" | sed -n 's/^figure .*: //p')
        [ -n "$took" ] || { echo "FAILED - $name"; return; }
        [ -n "$best" ] && [ "$best" -le "$took" ] || best=$took
    done
    echo "figure $name: $best"
}
fastest simulated-info "$cli" --simulate MV-KR5 info

start_gadget MV-KR5
echo "figure attached-info: $("$TB_BUILD/bin/plug_to_row" attached "$cli")"
stop_gadget

# plug NAME MODE...: plug_to_row ready before the printer is plugged in;
# the middle of three.
plug() {
    local name=$1 run measures=()
    shift
    for run in 1 2 3; do
        "$TB_BUILD/bin/plug_to_row" "$@" >/run/plug.out 2>>/run/cli-errors.log &
        local measure=$!
        wait_until 60 grep -q ready /run/plug.out
        start_gadget MV-KR5
        if wait "$measure"; then
            measures+=("$(tail -n1 /run/plug.out)")
        else
            echo "FAILED - plug to row, $name"
            failures=$((failures + 1))
        fi
        stop_gadget
    done
    echo "figure $name: $(printf '%s\n' "${measures[@]}" | sort -n | sed -n 2p)"
}
plug cli-plug cli "$cli"
plug window-plug window

finish
