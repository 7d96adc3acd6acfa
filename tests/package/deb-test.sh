#!/usr/bin/env bash
# deb-test.sh BUILD_DIR WORK_DIR VERSION
#
# Builds the Debian package with CPack, lists it, unpacks it into WORK_DIR
# with dpkg-deb -x (nothing is installed on the machine, its package
# database is not touched) and runs the unpacked program: its version, a
# load of sample files, a check, a backup and its restore.
set -euo pipefail
build=$1 work=$2 version=$3
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
(cd "$build" && cpack -G DEB -B "$work/cpack" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/cpack/qor_"$version"_*.deb) || fail "no qor_${version}_*.deb"

dpkg-deb -c "$deb" >"$work/contents"
for f in ./usr/bin/qor ./usr/bin/qor-write-samples ./usr/share/applications/qor.desktop \
         ./usr/share/icons/hicolor/scalable/apps/qor.svg ./usr/share/man/man1/qor.1.gz; do
  grep -q " $f\$" "$work/contents" || fail "$f is not in the package"
done
if grep -Eq 'test|bench|/include/|\.a$|/qor-gen$' "$work/contents"; then fail "tests or build files in the package"; fi

[ "$(dpkg-deb -f "$deb" Package)" = qor ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version $(dpkg-deb -f "$deb" Version)"
depends=$(dpkg-deb -f "$deb" Depends)
for d in libqt6core6 libqt6gui6 libqt6widgets6 libqt6printsupport6 libsqlcipher0 libssl3 \
         qt6-qpa-plugins libqt6svg6 fonts-liberation fonts-dejavu-core; do
  grep -Eq "(^|, )$d( |,|$)" <<<"$depends" || fail "Depends lacks $d: $depends"
done

dpkg-deb -x "$deb" "$work/installed"
bin=$work/installed/usr/bin
desktop-file-validate "$work/installed/usr/share/applications/qor.desktop" || fail "desktop entry"
zcat "$work/installed/usr/share/man/man1/qor.1.gz" | grep -q '^\.TH QOR 1' || fail "manual page"

[ "$("$bin/qor" --version)" = "qor $version" ] || fail "qor --version"

export QOR_CONFIG_DIR=$work/config QOR_ROOT=$work/root
unset QOR_OWNER_PASSWORD
mkdir -p "$work/prot" "$work/backups"
"$bin/qor-write-samples" --out "$work/in" --files 2 --records 250 >/dev/null
"$bin/qor" settings --input "$work/in" --protocol "$work/prot" >/dev/null
"$bin/qor" load >"$work/load.out" 2>"$work/load.err" || fail "load: $(cat "$work/load.err")"
[ -s "$work/load.err" ] && fail "load wrote to stderr: $(cat "$work/load.err")"
[ "$(ls -A "$work/in")" = "" ] || fail "the load left files in the input directory"
[ "$("$bin/qor" dump BAZA01 | wc -l)" = 500 ] || fail "BAZA01 does not hold the 500 records"
"$bin/qor" check >"$work/check.out" || fail "check: $(cat "$work/check.out")"
"$bin/qor" backup "$work/backups" >"$work/backup.out" || fail "backup"
"$bin/qor" --root "$work/restored" restore "$(tail -n 1 "$work/backup.out")" >/dev/null || fail "restore"
cmp <("$bin/qor" dump BAZA01) <("$bin/qor" --root "$work/restored" dump BAZA01) || fail "the restored BAZA01 differs"
echo "package $deb: ok"
