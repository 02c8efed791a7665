#!/usr/bin/env bash
# Builds the package from a build folder's programs and checks what it holds.
#   tests/package/package_contents_test.sh BUILD_DIR
set -uo pipefail
# No "grep -q" at the end of a pipe: it stops reading early, and with pipefail the writer's
# SIGPIPE would fail the check.
build=$(realpath "$1")
top=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

deb=$("$top/packaging/build_deb.sh" "$build" "$work") || { echo "FAIL: the package was not built" >&2; exit 1; }
version=$("$build/obnovnik" --version | sed -n 's/^obnovnik //p')
[ "$(basename "$deb")" = "obnovnik_${version}_amd64.deb" ] || fail "package named $(basename "$deb")"

# Every entry with its mode: nothing under the program folder, no unit enabled by the package.
expected="drwx------ ./etc/obnovnik/
-rw-r--r-- ./lib/systemd/system/obnovnik.service
-rw-r--r-- ./lib/systemd/system/obnovnik.timer
-rwxr-xr-x ./usr/bin/obnovnik
-rwxr-xr-x ./usr/lib/obnovnik/obnovnik
-rwxr-xr-x ./usr/lib/obnovnik/zamudnik
-rw-r--r-- ./usr/share/applications/obnovnik.desktop
-rw-r--r-- ./usr/share/doc/obnovnik/changelog.gz
-rw-r--r-- ./usr/share/doc/obnovnik/copyright
-rw-r--r-- ./usr/share/lintian/overrides/obnovnik
-rw-r--r-- ./usr/share/man/man8/obnovnik.8.gz
-rw-r--r-- ./usr/share/polkit-1/actions/si.kestrom.obnovnik.policy"
actual=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ || $6 == "./etc/obnovnik/" { print $1, $6 }' | LC_ALL=C sort -k2)
[ "$actual" = "$expected" ] || fail "package contents differ:$(diff <(echo "$expected") <(echo "$actual"))"
dpkg-deb -c "$deb" | awk '$2 != "root/root" { exit 1 }' || fail "an entry not owned by root"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = obnovnik ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = amd64 ] || fail "Architecture: $(field Architecture)"
for dependency in libqt6core6 libqt6widgets6 libqt6network6 libzip4 libdeflate0 libodbc2 libsqlite3-0 tdsodbc odbcinst; do
    field Depends | grep -E "(^|, )$dependency( |,|$)" >/dev/null || fail "Depends lacks $dependency: $(field Depends)"
done
for script in postinst postrm; do
    dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -x "./$script" >/dev/null || fail "no $script"
done

dpkg-deb -x "$deb" "$work/root"
root=$work/root
# Stripping must leave the note that the builds are compared by.
for program in obnovnik zamudnik; do
    got=$("$root/usr/lib/obnovnik/obnovnik" --file-version "$root/usr/lib/obnovnik/$program")
    [ "$got" = "$version" ] || fail "$program reports version '$got'"
done
grep -qx 'exec "$program" "$@"' "$root/usr/bin/obnovnik" &&
    grep -qx 'program=/opt/kestrom/Obnovnik.exe' "$root/usr/bin/obnovnik" ||
    fail "/usr/bin/obnovnik does not start the program folder's copy"
grep -q '^RandomizedDelaySec=' "$root/lib/systemd/system/obnovnik.timer" || fail "timer without RandomizedDelaySec"
grep -q '^ExecStart=/usr/bin/obnovnik --headless --yes /A$' "$root/lib/systemd/system/obnovnik.service" ||
    fail "service does not run the upgrade headless"
grep -q '^KillMode=process$' "$root/lib/systemd/system/obnovnik.service" || fail "service kills the delayed-copy tool"
grep -q '^Exec=pkexec /usr/bin/obnovnik$' "$root/usr/share/applications/obnovnik.desktop" ||
    fail "desktop entry does not start the window through pkexec"
grep -q '"org.freedesktop.policykit.exec.path">/usr/bin/obnovnik<' \
    "$root/usr/share/polkit-1/actions/si.kestrom.obnovnik.policy" || fail "polkit action for another program"

# The manual page renders cleanly and names everything --help names.
manual=$work/obnovnik.8
gunzip -c "$root/usr/share/man/man8/obnovnik.8.gz" >"$manual"
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$manual" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "manual page warnings: $warnings"
rendered=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$manual" 2>/dev/null | col -b)
help=$("$build/obnovnik" --help)
names=$( {
    grep -o -- '--[a-z][a-z-]*' <<<"$help"
    grep -o '^ */[A-Z]\b' <<<"$help"
    sed -n '/^Settings/,/^$/p' <<<"$help" | awk -F '  +' '/^  [A-Za-z]/ { print $2 }' | tr ',' '\n' | sed 's/: .*//'
    sed -n '/^Settings/,/^$/p' <<<"$help" | grep -o ': [A-Z][a-z][A-Za-z]*' | cut -c3-
    sed -n '/^Environment/,/^$/p' <<<"$help" | grep -o '\b[A-Z][A-Z_]\{3,\}\b'
    sed -n '/^Files/,/^$/p' <<<"$help" | grep -o '/[a-z][A-Za-z./]*'
    sed -n '/^Exit status/,/^$/p' <<<"$help" | grep -o '\b[0-9]\b'
} | sed 's/^ *//; s/ *$//' | grep -v '^$' | sort -u)
while read -r name; do
    grep -qF -- "$name" <<<"$rendered" || fail "the manual page does not name '$name'"
done <<<"$names"
[ "$(wc -l <<<"$names")" -gt 30 ] || fail "too few names taken from --help: $names"

if ! command -v lintian >/dev/null; then
    fail "lintian is not installed (./run test installs it)"
else
    lintian --fail-on error,warning "$deb" || fail "lintian reports errors or warnings"
fi

((failures == 0)) || exit 1
echo "package $(basename "$deb"): contents, manual page and lintian as expected"
