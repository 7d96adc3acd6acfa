#!/usr/bin/env bash
# deb-test.sh BUILD_DIR WORK_DIR VERSION PACKAGE_VERSION HARDENED
#
# Builds the Debian package with CPack, lists it, has lintian judge it (no
# error, no warning), unpacks it into WORK_DIR with dpkg-deb -x (nothing is
# installed on the machine, its package database is not touched), formats
# both manual pages with man, and runs the unpacked programs: their version
# and help, a load of sample files, a check, a backup and its restore.
# HARDENED (ON for every build but the sanitizer one): the binaries must
# carry Debian's hardening, which lintian reports among its notes.
set -euo pipefail
build=$1 work=$2 version=$3 package_version=$4 hardened=${5:-ON}
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
(cd "$build" && cpack -G DEB -B "$work/cpack" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/cpack/qor_"$package_version"_*.deb) || fail "no qor_${package_version}_*.deb"

dpkg-deb -c "$deb" >"$work/contents"
for f in ./usr/bin/qor ./usr/bin/qor-write-samples ./usr/share/applications/qor.desktop \
         ./usr/share/icons/hicolor/scalable/apps/qor.svg ./usr/share/man/man1/qor.1.gz \
         ./usr/share/man/man1/qor-write-samples.1.gz ./usr/share/doc/qor/copyright \
         ./usr/share/doc/qor/changelog.Debian.gz ./usr/lib/systemd/user/qor-backup.service \
         ./usr/lib/systemd/user/qor-backup.timer; do
  grep -q " $f\$" "$work/contents" || fail "$f is not in the package"
done
if grep -Eq 'test|bench|/include/|\.a$|/qor-gen$' "$work/contents"; then fail "tests or build files in the package"; fi

[ "$(dpkg-deb -f "$deb" Package)" = qor ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$package_version" ] || fail "version $(dpkg-deb -f "$deb" Version)"
depends=$(dpkg-deb -f "$deb" Depends)
for d in libqt6core6 libqt6gui6 libqt6widgets6 libqt6printsupport6 libsqlcipher0 libssl3 \
         qt6-qpa-plugins libqt6svg6 qt6-translations-l10n fonts-liberation fonts-dejavu-core; do
  grep -Eq "(^|, )$d( |,|$)" <<<"$depends" || fail "Depends lacks $d: $depends"
done

# What a Debian administrator runs first: no error and no warning (the
# hardening of the binaries, the copyright file, the changelog, the
# maintainer's address, the manual pages ...). Informational notes may stay.
lintian --display-info --tag-display-limit 0 "$deb" >"$work/lintian.out" 2>&1 || true
if grep -Eq '^[EW]: ' "$work/lintian.out" || ! lintian --fail-on error,warning "$deb" >/dev/null 2>&1; then
  cat "$work/lintian.out" >&2
  fail "lintian"
fi
if [ "$hardened" = ON ] && grep -E '^I: .*hardening-' "$work/lintian.out" >&2; then
  fail "the binaries lack Debian's hardening"
fi

dpkg-deb -x "$deb" "$work/installed"
bin=$work/installed/usr/bin
desktop-file-validate "$work/installed/usr/share/applications/qor.desktop" || fail "desktop entry"
zcat "$work/installed/usr/share/man/man1/qor.1.gz" | grep -q '^\.TH QOR 1' || fail "manual page"
# Each page as man formats it: it must render, without a warning of groff's.
for page in qor qor-write-samples; do
  file=$work/installed/usr/share/man/man1/$page.1.gz
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$file" >"$work/$page.txt" 2>"$work/$page.man-err" \
    || fail "man -l $page: $(cat "$work/$page.man-err")"
  [ -s "$work/$page.man-err" ] && fail "man -l $page warns: $(cat "$work/$page.man-err")"
  grep -q "^NAME" "$work/$page.txt" || fail "man -l $page: no NAME section"
done
zcat "$work/installed/usr/share/doc/qor/changelog.Debian.gz" | head -n 1 | grep -q "^qor ($package_version) " \
  || fail "changelog.Debian.gz does not begin with this version"

[ "$("$bin/qor" --version)" = "qor $version" ] || fail "qor --version"
"$bin/qor-write-samples" --help >"$work/samples-help" 2>&1 || fail "qor-write-samples --help"
grep -q '^usage: qor-write-samples ' "$work/samples-help" || fail "qor-write-samples --help: $(head -n 1 "$work/samples-help")"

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
