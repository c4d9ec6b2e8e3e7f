#!/usr/bin/env bash
# The install and the Debian package, as a user gets them: `cmake --install` into a fresh prefix puts exactly
# the expected files in place; the installed programs run; the manual pages read without warnings and
# document every option the programs' --help lists; the desktop entry is valid and its icons are the sizes
# their folders say; CPack's package has no lintian error or warning, holds what the install puts in place,
# and depends on what the programs need.
#   install_test.sh BUILD_DIRECTORY VERSION
set -uo pipefail
build=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
passed=0
pass() { passed=$((passed + 1)); echo "ok: $*"; }
fail() { failed=$((failed + 1)); echo "FAILED: $*"; }
check() {  # check WHAT COMMAND...
    local what=$1
    shift
    if "$@"; then pass "$what"; else fail "$what"; fi
}

expected_tree="bin/kebabia
bin/kebabia-capture
share/applications/kebabia.desktop
share/doc/kebabia/LICENSE
share/doc/kebabia/README.md
share/doc/kebabia/changelog.Debian.gz
share/doc/kebabia/copyright
share/icons/hicolor/128x128/apps/kebabia.png
share/icons/hicolor/16x16/apps/kebabia.png
share/icons/hicolor/256x256/apps/kebabia.png
share/icons/hicolor/32x32/apps/kebabia.png
share/icons/hicolor/48x48/apps/kebabia.png
share/icons/hicolor/64x64/apps/kebabia.png
share/icons/hicolor/scalable/apps/kebabia.svg
share/lintian/overrides/kebabia
share/man/man1/kebabia-capture.1.gz
share/man/man6/kebabia.6.gz"

# The install.
prefix=$work/prefix
if ! cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
    cat "$work/install.log"
    fail "cmake --install"
    echo "$passed passed, $failed failed"
    exit 1
fi
tree=$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
if [ "$tree" = "$expected_tree" ]; then
    pass "the installed tree"
else
    fail "the installed tree (- expected, + installed):"
    diff <(echo "$expected_tree") <(echo "$tree")
fi
check "kebabia --version" [ "$("$prefix/bin/kebabia" --version)" = "kebabia $version" ]
"$prefix/bin/kebabia-capture" --log "$work/log" >/dev/null
check "kebabia-capture runs the whole show" [ "$(wc -l <"$work/log")" -eq 1024 ]

# The manual pages: no warnings from man's formatter, and every option of --help described.
options() { grep -o -- '--[a-z][a-z-]*' | LC_ALL=C sort -u; }
for page in man6/kebabia.6.gz:kebabia man1/kebabia-capture.1.gz:kebabia-capture; do
    file=$prefix/share/man/${page%%:*}
    program=${page##*:}
    text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$file" 2>"$work/warnings")
    check "man -l $program: no warnings" [ ! -s "$work/warnings" ]
    [ -s "$work/warnings" ] && cat "$work/warnings"
    check "man -l $program: its NAME" grep -q "^NAME" <<<"$text"
    missing=$(LC_ALL=C comm -23 <("$prefix/bin/$program" --help | options) <(options <<<"$text"))
    check "man -l $program: every option of --help${missing:+ (missing: $missing)}" [ -z "$missing" ]
done

# The desktop entry and its icons.
check "desktop-file-validate" desktop-file-validate "$prefix/share/applications/kebabia.desktop"
for png in "$prefix"/share/icons/hicolor/*x*/apps/kebabia.png; do
    size=$(basename "$(dirname "$(dirname "$png")")")
    check "icon $size" grep -q "PNG image data, ${size/x/ x }," <<<"$(file -b "$png")"
done
check "the scalable icon is SVG" grep -q "SVG" <<<"$(file -b "$prefix/share/icons/hicolor/scalable/apps/kebabia.svg")"

# The Debian package.
if ! cpack --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log"
    fail "cpack"
    echo "$passed passed, $failed failed"
    exit 1
fi
deb=$(ls "$work"/package/kebabia_*.deb)
check "the package's name" [ "$(basename "$deb")" = "kebabia_${version}-1_$(dpkg --print-architecture).deb" ]
lintian -EvIL +pedantic "$deb" >"$work/lintian" 2>&1
grep -v 'running with root privileges' "$work/lintian"
check "lintian: no error or warning" [ -z "$(grep -E '^[EW]: ' "$work/lintian")" ]
contents=$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./usr/||' | LC_ALL=C sort)
if [ "$contents" = "$tree" ]; then
    pass "the package holds what the install puts in place"
else
    fail "the package's files (- installed, + packaged):"
    diff <(echo "$tree") <(echo "$contents")
fi
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
names=$(tr ',' '\n' <<<"$depends" | awk '{ print $1 }')
for needed in console-data libc6 libsdl2-2.0-0 libstdc++6 libtinfo6 zlib1g; do
    check "depends on $needed" grep -qxF "$needed" <<<"$names"
done
check "Version $version-1" [ "$(dpkg-deb -f "$deb" Version)" = "$version-1" ]
dpkg-deb -x "$deb" "$work/unpacked"
check "the packaged kebabia runs" [ "$("$work/unpacked/usr/bin/kebabia" --version)" = "kebabia $version" ]

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
