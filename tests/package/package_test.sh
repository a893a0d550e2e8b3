#!/usr/bin/env bash
# Checks of the Debian package, one step per CTest test:
#   package_test.sh STEP BUILD_DIR SOURCE_DIR WORK_DIR VERSION APP_ID
# "build" packs BUILD_DIR with CPack into WORK_DIR and unpacks the result into WORK_DIR/root;
# the other steps read that package. A step whose tool is missing prints "SKIPPED: why" and
# exits 77.
set -euo pipefail
step=$1 build=$2 source=$3 work=$4 version=$5 app_id=$6
deb=$work/velumo_${version}_amd64.deb
root=$work/root

skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "ÉCHEC : $*" >&2; exit 1; }
need() { command -v "$1" >/dev/null 2>&1 || skip "$1 manque (paquet $2, installé par scripts/install-deps)"; }

if [ "$step" != build ] && [ ! -f "$deb" ]; then
  skip "le paquet n’a pas été construit (voir package_build)"
fi

case $step in
build)
  need dpkg-deb dpkg
  need dpkg-shlibdeps dpkg-dev
  need rsvg-convert librsvg2-bin
  rm -rf "$work"
  mkdir -p "$work"
  cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "CPack n’a pas construit le paquet"; }
  [ -f "$deb" ] || fail "$deb manque"
  dpkg-deb -x "$deb" "$root"
  dpkg-deb -I "$deb"
  ;;

contents)
  # Every path in the package, directories included, against what the install rules should
  # put there: the program, the resources of the source tree, and the desktop files.
  expected=$work/expected.txt actual=$work/actual.txt
  {
    echo ./usr/bin/velumo
    echo "./usr/share/applications/$app_id.desktop"
    echo "./usr/share/metainfo/$app_id.metainfo.xml"
    echo "./usr/share/icons/hicolor/scalable/apps/$app_id.svg"
    for size in 16 22 24 32 48 64 128 256 512; do
      echo "./usr/share/icons/hicolor/${size}x$size/apps/$app_id.png"
    done
    echo ./usr/share/man/man1/velumo.1.gz
    echo ./usr/share/doc/velumo/changelog.gz
    echo ./usr/share/doc/velumo/copyright
    (cd "$source" && find templates static schema -type f ! -name README.md) |
      sed 's|^|./usr/share/velumo/|'
  } >"$expected.files"
  # With the folders that lead to each file.
  awk '{ path = $0; print path; while (sub(/\/[^\/]*$/, "", path) && path != ".") print path "/" }
       ' "$expected.files" | sort -u >"$expected"
  dpkg-deb -c "$deb" | awk '{ print $6 }' | sort >"$actual"
  if ! diff -u "$expected" "$actual"; then
    fail "le paquet ne contient pas exactement les fichiers attendus (- attendu, + présent)"
  fi
  # Owned by root, no build path inside the listed names.
  if dpkg-deb -c "$deb" | awk '$2 != "root/root"' | grep .; then fail "fichiers qui n’appartiennent pas à root"; fi
  echo "$(wc -l <"$actual") chemins, tous attendus"
  ;;

lintian)
  need lintian lintian
  # Errors fail the test; warnings are listed (each is explained in the project's notes).
  lintian --tag-display-limit 0 --display-info "$deb" | tee "$work/lintian.txt" || true
  if grep -q '^E: ' "$work/lintian.txt"; then fail "lintian signale des erreurs"; fi
  ;;

desktop-entry)
  need desktop-file-validate desktop-file-utils
  desktop-file-validate "$root/usr/share/applications/$app_id.desktop"
  grep -qx "StartupWMClass=$app_id" "$root/usr/share/applications/$app_id.desktop" ||
    fail "StartupWMClass n’est pas l’identifiant de l’application"
  grep -qx "Icon=$app_id" "$root/usr/share/applications/$app_id.desktop" ||
    fail "Icon n’est pas l’identifiant de l’application"
  echo "entrée de menu valide"
  ;;

appstream)
  need appstreamcli appstream
  appstreamcli validate --no-net --pedantic "$root/usr/share/metainfo/$app_id.metainfo.xml"
  grep -q "<release version=\"$version\"" "$root/usr/share/metainfo/$app_id.metainfo.xml" ||
    fail "la version $version manque aux publications AppStream"
  ;;

manpage)
  need groff groff
  # groff writes its warnings on standard error; any of them fails, in any locale.
  warnings=$(zcat "$root/usr/share/man/man1/velumo.1.gz" | LC_ALL=C groff -man -ww -z 2>&1)
  [ -z "$warnings" ] || fail "groff : $warnings"
  zcat "$root/usr/share/man/man1/velumo.1.gz" | grep -q "velumo $version" ||
    fail "la page de manuel ne porte pas la version $version"
  echo "page de manuel sans avertissement"
  ;;

runs)
  # The unpacked program, from its own folder: resources from ../share/velumo, never from the
  # source tree it was built from.
  velumo=$root/usr/bin/velumo
  sandbox=$(mktemp -d)
  trap 'rm -rf "$sandbox"' EXIT
  run() { env -u VELUMO_RESOURCE_DIR -u VELUMO_DATA_DIR TMPDIR="$sandbox" HOME="$sandbox" \
            VELUMO_SETTINGS_DIR="$sandbox/settings" "$velumo" "$@"; }
  line=$(run --self-test) || fail "velumo --self-test a échoué"
  echo "$line"
  case $line in '{"ok": true, "checks": ['*) ;; *) fail "résultat inattendu : $line" ;; esac
  # Without its schema the unpacked copy must fail: it reads its own resources.
  mv "$root/usr/share/velumo/schema" "$root/usr/share/velumo/schema.hidden"
  if run --self-test >/dev/null 2>&1; then
    mv "$root/usr/share/velumo/schema.hidden" "$root/usr/share/velumo/schema"
    fail "le programme déballé lit d’autres ressources que les siennes"
  fi
  mv "$root/usr/share/velumo/schema.hidden" "$root/usr/share/velumo/schema"

  [ "$(run --version)" = "velumo $version" ] || fail "--version : $(run --version)"
  run --help | grep -q '^Utilisation : velumo' || fail "--help n’affiche pas l’aide"
  set +e
  run --inconnue >"$sandbox/out" 2>"$sandbox/err"
  status=$?
  set -e
  [ $status -eq 2 ] || fail "option inconnue : code $status au lieu de 2"
  [ ! -s "$sandbox/out" ] || fail "option inconnue : la sortie standard n’est pas vide"
  [ "$(head -n 1 "$sandbox/err")" = "velumo : option inconnue « --inconnue »" ] ||
    fail "option inconnue : $(head -n 1 "$sandbox/err")"
  grep -q '^Utilisation : velumo' "$sandbox/err" || fail "option inconnue : pas d’aide"
  echo "--self-test, --version, --help et option inconnue conformes"
  ;;

*)
  fail "étape inconnue $step"
  ;;
esac
