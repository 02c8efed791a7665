#!/usr/bin/env bash
# Installs the package on this machine, checks the installed program, and purges it again.
# CI runs as root; elsewhere it needs sudo without a password, and it never touches a machine
# that has the package or a program folder of its own.
#   packaging/install_check.sh DEB
set -euo pipefail
deb=$(realpath "$1")
folder=/opt/kestrom

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
        sudo=(sudo -n)
    else
        echo "Package install check skipped: it needs root or sudo without a password."
        exit 0
    fi
fi
status=$(dpkg-query -W -f='${db:Status-Status}' obnovnik 2>/dev/null || true)
case "$status" in
"" | not-installed | config-files) ;;
*)
    echo "Package install check skipped: obnovnik is installed here ($status) and stays as it is."
    exit 0
    ;;
esac
if [ -e "$folder" ]; then
    echo "Package install check skipped: $folder exists here and stays as it is."
    exit 0
fi

driver_before=no
odbcinst -q -d -n "SQL Server" >/dev/null 2>&1 && driver_before=yes
work=$(mktemp -d)
installed=no
cleanup() {
    if [ "$installed" = yes ]; then
        "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q \
            -o DPkg::Lock::Timeout=300 obnovnik >/dev/null || true
    fi
    "${sudo[@]}" rm -rf "$folder"
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

echo "Package install check: installing $(basename "$deb")"
installed=yes
if ! "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    -o DPkg::Lock::Timeout=300 "$deb" >"$work/apt.log" 2>&1; then
    cat "$work/apt.log" >&2
    echo "FAIL: the package did not install" >&2
    exit 1
fi
grep '^obnovnik: ' "$work/apt.log" || true

version=$(dpkg-deb -f "$deb" Version)
got=$(obnovnik --version) || true
[ "$got" = "obnovnik $version" ] || fail "obnovnik --version: '$got'"
for name in Obnovnik.exe Zamudnik.exe; do
    got=$(obnovnik --file-version "$folder/$name") || true
    [ "$got" = "$version" ] || fail "$folder/$name: version '$got'"
done
[ "$(stat -c %a /etc/obnovnik)" = 700 ] || fail "/etc/obnovnik has mode $(stat -c %a /etc/obnovnik)"
odbcinst -q -d -n "SQL Server" >/dev/null 2>&1 || fail "no ODBC driver \"SQL Server\""
[ ! -e /etc/systemd/system/timers.target.wants/obnovnik.timer ] || fail "the timer was enabled"
if command -v systemd-analyze >/dev/null; then
    out=$(systemd-analyze verify /lib/systemd/system/obnovnik.service \
        /lib/systemd/system/obnovnik.timer 2>&1) || fail "systemd-analyze verify: $out"
    [ -z "$out" ] || fail "systemd-analyze verify: $out"
fi

# A workstation's start-up and close on a settings file of its own: exit 0, the log written.
cat >"$work/registry.reg" <<REG
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kestrom\\Upgrade]
"PotDoPrograma"="$folder"
"PotDoTempa"="$work/Upgrade"
"PotZaBackup"="$work/Backup"
"ProgramType"="DELAVNICA"
REG
chmod 0600 "$work/registry.reg"
mkdir -p "$work/Upgrade" "$work/Backup"
if ! "${sudo[@]}" env OBNOVNIK_REGISTRY="$work/registry.reg" obnovnik --headless \
    >"$work/out" 2>&1; then
    fail "headless start failed: $(cat "$work/out")"
fi
grep -q '"ObnovnikPath"="/opt/kestrom/Obnovnik.exe"' "$work/registry.reg" ||
    fail "the headless start did not run the program folder's copy"

echo "Package install check: purging"
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q \
    -o DPkg::Lock::Timeout=300 obnovnik >/dev/null
installed=no
[ ! -e /usr/bin/obnovnik ] || fail "/usr/bin/obnovnik stayed"
[ -e "$folder/Obnovnik.exe" ] && [ -e "$folder/Zamudnik.exe" ] || fail "the purge took the program folder"
if [ "$driver_before" = no ] && odbcinst -q -d -n "SQL Server" >/dev/null 2>&1; then
    fail "the ODBC driver \"SQL Server\" stayed"
fi
[ ! -e /var/lib/obnovnik ] || fail "/var/lib/obnovnik stayed"

((failures == 0)) || exit 1
echo "Package install check: installed, ran and purged"
