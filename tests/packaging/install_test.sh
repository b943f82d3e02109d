#!/usr/bin/env bash
# The complete install and the Debian package, from a built tree (argument: the build
# directory): `cmake --install` into a staging directory (DESTDIR) must give exactly the
# expected files, with the unit running the installed server; `cpack -G DEB` must give a
# package that dpkg-deb reads, holding the same files, depending on what the programs link,
# and creating the service user when installed.
set -euo pipefail
build=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

expected_files="./etc/xdg/autostart/fidora.desktop
./usr/bin/fidora
./usr/bin/fidora-client
./usr/bin/fidora-dbf
./usr/bin/fidora-load
./usr/lib/systemd/system/fidora.service
./usr/share/applications/fidora.desktop
./usr/share/bash-completion/completions/fidora-dbf
./usr/share/man/man1/fidora-client.1
./usr/share/man/man1/fidora-dbf.1
./usr/share/man/man1/fidora-load.1
./usr/share/man/man1/fidora.1"

# --- the staged install ---------------------------------------------------------------------
DESTDIR="$work/stage" cmake --install "$build" --prefix /usr >"$work/install.log"
staged=$(cd "$work/stage" && find . -type f | LC_ALL=C sort)
[ "$staged" = "$expected_files" ] || fail "installed files differ:
$(diff <(echo "$expected_files") <(echo "$staged"))"
grep -qx 'ExecStart=/usr/bin/fidora --headless --data-dir /srv/pos/data' \
  "$work/stage/usr/lib/systemd/system/fidora.service" || fail "the unit does not run /usr/bin/fidora"
for page in fidora fidora-client fidora-dbf fidora-load; do
  grep -q '^\.SH' "$work/stage/usr/share/man/man1/$page.1" || fail "$page.1 is no man page"
done
grep -q -- '--sep' "$work/stage/usr/share/man/man1/fidora-client.1" || fail "fidora-client.1 lacks --sep"
grep -q '^Exec=fidora$' "$work/stage/usr/share/applications/fidora.desktop" || fail "desktop entry"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$work/stage/usr/share/applications/fidora.desktop" || fail "desktop entry invalid"
fi

# Completion: the commands, then the options of one command, from the installed program.
completion=$(PATH="$work/stage/usr/bin:$PATH" bash -c '
  source "$1/usr/share/bash-completion/completions/fidora-dbf"
  COMP_WORDS=(fidora-dbf ta); COMP_CWORD=1; _fidora_dbf; echo "${COMPREPLY[*]}"
  COMP_WORDS=(fidora-dbf dump T --li); COMP_CWORD=3; _fidora_dbf; echo "${COMPREPLY[*]}"
' _ "$work/stage")
[ "$completion" = "tables
--limit" ] || fail "completion gave: $completion"

# --- the Debian package ---------------------------------------------------------------------
(cd "$build" && cpack -G DEB -B "$work/deb" >"$work/cpack.log") || { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/deb/fidora_*.deb)
packaged=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | LC_ALL=C sort)
[ "$packaged" = "$expected_files" ] || fail "packaged files differ:
$(diff <(echo "$expected_files") <(echo "$packaged"))"
[ "$(dpkg-deb -f "$deb" Package)" = fidora ] || fail "package name"
depends=$(dpkg-deb -f "$deb" Depends)
for need in adduser libfmt9 libqt6widgets6 libedit2; do
  [[ $depends == *"$need"* ]] || fail "Depends lacks $need: $depends"
done
dpkg-deb -e "$deb" "$work/control"
grep -q 'adduser --system --group --home /var/lib/fidora' "$work/control/postinst" ||
  fail "postinst does not create the service user"
[ -x "$work/control/postinst" ] || fail "postinst not executable"

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "install and package: all checks passed"
