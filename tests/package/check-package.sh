#!/usr/bin/env bash
# Makes the Debian package as the README says, with scripts/package, from the
# tree the tests were built in (scripts/build gives every tree it makes
# Debian's build flags, so this tree and a fresh build-package/ are built
# alike and the package costs no second build), unpacks it into a scratch
# root and runs the unpacked command line from there, as a user of the
# package would.
# Usage: check-package.sh BUILD-DIR SOURCE-DIR VERSION
set -euo pipefail
build=$1 source=$2 version=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
    echo "check-package: $*" >&2
    exit 1
}

made=$(TB_BUILD_DIR="$build" "$source/scripts/package" -DTB_BUILD_TESTS=ON) ||
    fail "scripts/package failed"
deb=$(printf '%s\n' "$made" | tail -n 1)
[ -f "$deb" ] || fail "scripts/package made no package: $made"
root=$scratch/root
dpkg -x "$deb" "$root"

expected=(
    usr/bin/tbprinters
    usr/bin/tbprinters-cli
    usr/share/man/man1/tbprinters-cli.1.gz
    usr/share/man/man1/tbprinters.1.gz
    usr/share/bash-completion/completions/tbprinters-cli
    usr/share/metainfo/org.tbprinters.tbprinters.metainfo.xml
    usr/share/applications/tbprinters.desktop
    usr/share/icons/hicolor/scalable/apps/tbprinters.svg
    usr/lib/udev/rules.d/70-tbprinters.rules
    usr/lib/tmpfiles.d/tbprinters.conf
    usr/share/doc/tbprinters/copyright
    usr/share/doc/tbprinters/changelog.gz
)
for file in "${expected[@]}"; do
    [ -f "$root/$file" ] || fail "the package lacks $file"
done
shipped=$(cd "$source/resources" && ls ./*.fw ./*.cwd | sort)
packaged=$(cd "$root/usr/share/tbprinters" && ls ./*.fw ./*.cwd | sort)
[ "$shipped" = "$packaged" ] || fail "the package's update files differ from resources/"

depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *libqt6core6* && $depends == *libusb-1.0-0* && $depends == *libarchive13* ]] ||
    fail "Depends lacks the libraries found in the binaries: $depends"

# The maintainer scripts must be harmless where udev cannot be reached: here
# udevadm only records its calls.
dpkg-deb -e "$deb" "$scratch/control"
mkdir "$scratch/fakebin"
printf '#!/bin/sh\necho "$*" >>"%s/udevadm-calls"\n' "$scratch" >"$scratch/fakebin/udevadm"
chmod +x "$scratch/fakebin/udevadm"
for script in postinst:configure postrm:remove postrm:purge; do
    PATH=/nonexistent /bin/sh "$scratch/control/${script%%:*}" "${script#*:}" ||
        fail "${script%%:*} ${script#*:} fails without udevadm"
    PATH="$scratch/fakebin:$PATH" sh "$scratch/control/${script%%:*}" "${script#*:}" ||
        fail "${script%%:*} ${script#*:} fails"
done
if [ ! -S /run/udev/control ] && [ -e "$scratch/udevadm-calls" ]; then
    fail "the maintainer scripts ran udevadm without a running udev"
fi

export XDG_CONFIG_HOME=$scratch/config
unset TBPRINTERS_RESOURCES
cli=$root/usr/bin/tbprinters-cli
cd "$scratch"
[ "$("$cli" --version)" = "tbprinters-cli $version" ] || fail "--version is not $version"
info=$("$cli" --simulate MV-KR5 info) || fail "info on a simulated MV-KR5 failed"
grep -q '^Firmware Version: 02.03$' <<<"$info" || fail "info shows no firmware version: $info"
"$cli" check-files >/dev/null || fail "the packaged update files do not pass check-files"
export XDG_STATE_HOME=$scratch/state XDG_DATA_HOME=$scratch/data
"$cli" --simulate MV-KR5 report -o "$scratch/report.tar.gz" >/dev/null ||
    fail "report on a simulated MV-KR5 failed"
# Listed first, then searched: grep -q leaving early would cut tar off
# with SIGPIPE, which pipefail counts as a failure.
report_files=$(tar -tzf "$scratch/report.tar.gz")
grep -qx 'tbprinters-report-[0-9]\{8\}-[0-9]\{6\}/history.json' <<<"$report_files" || fail "the report lacks history.json"

# Warnings are shown, errors fail.
lintian_status=0
report=$(lintian --fail-on error "$deb" 2>&1) || lintian_status=$?
grep -v 'running with root privileges' <<<"$report" || true
[ "$lintian_status" = 0 ] || fail "lintian reports errors"
appstreamcli validate-tree --no-net "$root" >/dev/null || fail "appstreamcli rejects the tree"
echo "check-package: $(basename "$deb") passes"
