#!/usr/bin/env bash
# Builds obnovnik_VERSION_amd64.deb from a build folder's programs.
#   packaging/build_deb.sh BUILD_DIR OUT_DIR   (prints the package's path)
set -euo pipefail
build=$(realpath "$1")
out=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
top=$(dirname "$here")

version=$("$build/obnovnik" --version | sed -n 's/^obnovnik //p')
[ -n "$version" ] || { echo "build_deb: no version from $build/obnovnik" >&2; exit 1; }
deb="$out/obnovnik_${version}_amd64.deb"

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
root="$stage/root"
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$top" log -1 --format=%ct 2>/dev/null || date +%s)}

put() { # mode, source, destination under the package root
    install -D -m "$1" "$2" "$root/$3"
}

# Stripped, but the notes stay: the FileVersion note is what the builds are compared by.
for program in obnovnik zamudnik; do
    put 0755 "$build/$program" usr/lib/obnovnik/$program
    strip --strip-unneeded --remove-section=.comment "$root/usr/lib/obnovnik/$program"
done
put 0755 "$here/obnovnik.sh" usr/bin/obnovnik
put 0644 "$here/obnovnik.service" lib/systemd/system/obnovnik.service
put 0644 "$here/obnovnik.timer" lib/systemd/system/obnovnik.timer
put 0644 "$here/obnovnik.desktop" usr/share/applications/obnovnik.desktop
put 0644 "$here/si.kestrom.obnovnik.policy" usr/share/polkit-1/actions/si.kestrom.obnovnik.policy
put 0644 "$top/docs/obnovnik.8" usr/share/man/man8/obnovnik.8
gzip -9n "$root/usr/share/man/man8/obnovnik.8"
put 0644 "$here/copyright" usr/share/doc/obnovnik/copyright
sed "s/@VERSION@/$version/; s/@DATE@/$(date -R -u -d "@$SOURCE_DATE_EPOCH")/" "$here/changelog.in" \
    >"$stage/changelog"
put 0644 "$stage/changelog" usr/share/doc/obnovnik/changelog
gzip -9n "$root/usr/share/doc/obnovnik/changelog"
put 0644 "$here/lintian-overrides" usr/share/lintian/overrides/obnovnik
# The settings hold passwords.
install -d -m 0700 "$root/etc/obnovnik"

# Library dependencies as dpkg-shlibdeps finds them, then what the program starts or loads.
mkdir -p "$stage/debian"
printf 'Source: obnovnik\n\nPackage: obnovnik\nArchitecture: amd64\n' >"$stage/debian/control"
shlibs=$(cd "$stage" && dpkg-shlibdeps -O -e root/usr/lib/obnovnik/obnovnik \
    -e root/usr/lib/obnovnik/zamudnik 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
[ -n "$shlibs" ] || { echo "build_deb: dpkg-shlibdeps found no dependencies" >&2; exit 1; }

mkdir -p "$root/DEBIAN"
size=$(du -sk --exclude=DEBIAN "$root" | cut -f1)
sed -e "s/@VERSION@/$version/" -e "s/@SHLIBS@/$shlibs/" -e "s/@SIZE@/$size/" \
    "$here/control.in" >"$root/DEBIAN/control"
install -m 0755 "$here/postinst" "$here/postrm" "$root/DEBIAN/"
(cd "$root" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | LC_ALL=C sort -z |
    xargs -0 md5sum) >"$root/DEBIAN/md5sums"
chmod 0644 "$root/DEBIAN/md5sums" "$root/DEBIAN/control"

mkdir -p "$out"
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "$deb"
