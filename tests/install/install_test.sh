#!/usr/bin/env bash
# The install and the Debian package, as a user gets them: `cmake --install` into a fresh prefix puts exactly
# the expected files in place (not the package's changelog or lintian's overrides); the installed programs
# run; the manual pages read without warnings and document every option the programs' --help lists; the
# desktop entry is valid and starts the program by its installed path, and its icons are the sizes their
# folders say; CPack's package has no lintian error or warning, holds what the install puts in place and its
# own files, and depends on what the programs need and on no font package; installed into a fresh dpkg
# --root tree on a machine whose console fonts are hidden, its kebabia shows the show in a window under Xvfb.
#   install_test.sh BUILD_DIRECTORY VERSION
set -uo pipefail
build=$1
version=$2
work=$(mktemp -d)
xvfb_pid=
trap '[ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null; rm -rf "$work"' EXIT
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
libexec/xscreensaver/kebabia
share/applications/kebabia.desktop
share/doc/kebabia/LICENSE
share/doc/kebabia/README.md
share/doc/kebabia/copyright
share/icons/hicolor/128x128/apps/kebabia.png
share/icons/hicolor/16x16/apps/kebabia.png
share/icons/hicolor/256x256/apps/kebabia.png
share/icons/hicolor/32x32/apps/kebabia.png
share/icons/hicolor/48x48/apps/kebabia.png
share/icons/hicolor/64x64/apps/kebabia.png
share/icons/hicolor/scalable/apps/kebabia.svg
share/man/man1/kebabia-capture.1.gz
share/man/man6/kebabia.6.gz
share/xscreensaver/config/kebabia.xml"
# What only the package adds to it.
package_only="share/doc/kebabia/changelog.Debian.gz
share/lintian/overrides/kebabia"

# The install, into a prefix whose name the desktop entry must quote, as a home folder's may need.
prefix="$work/a prefix"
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

# The screensaver: the hack is the program, and its options file is one xscreensaver reads (the hack's name,
# the --root it is run with, the sound as a choice).
check "the hack in libexec/xscreensaver is kebabia" [ "$(readlink -f "$prefix/libexec/xscreensaver/kebabia")" = "$(readlink -f "$prefix/bin/kebabia")" ]
check "the options file" python3 - "$prefix/share/xscreensaver/config/kebabia.xml" <<'PYTHON'
import sys, xml.etree.ElementTree as tree
saver = tree.parse(sys.argv[1]).getroot()
assert saver.tag == "screensaver" and saver.get("name") == "kebabia", saver.attrib
assert [c.get("arg") for c in saver.iter("command")] == ["--root"]
assert [b.get("arg-set") for b in saver.iter("boolean")] == ["--sound"]
assert saver.find("_description").text.strip()
PYTHON

# The pages' sources, read as they are, show the version as the installed pages do.
sources=$(cd "$(dirname "$0")/../.." && pwd)
for page in kebabia.6 kebabia-capture.1; do
    footer=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$sources/doc/$page" 2>/dev/null | tail -n1)
    check "man -l doc/$page shows kebabia $version" grep -q "^kebabia $version " <<<"$footer"
done

# The desktop entry, naming the program by its full installed path (quoted for the space), and its icons.
entry=$prefix/share/applications/kebabia.desktop
check "desktop-file-validate" desktop-file-validate "$entry"
check "the desktop entry starts the installed program" [ "$(grep '^Exec=' "$entry")" = "Exec=\"$prefix/bin/kebabia\" --window
Exec=\"$prefix/bin/kebabia\" --fullscreen" ]
for png in "$prefix"/share/icons/hicolor/*x*/apps/kebabia.png; do
    size=$(basename "$(dirname "$(dirname "$png")")")
    check "icon $size" grep -q "PNG image data, ${size/x/ x }," <<<"$(file -b "$png")"
done
check "the 16 x 16 icon is drawn for its size: three colours, none blended" \
    [ "$(convert "$prefix/share/icons/hicolor/16x16/apps/kebabia.png" -format %k info:)" = 3 ]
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
packaged=$(printf '%s\n%s\n' "$tree" "$package_only" | LC_ALL=C sort)
if [ "$contents" = "$packaged" ]; then
    pass "the package holds what the install puts in place, and its changelog and lintian's overrides"
else
    fail "the package's files (- installed and the package's own, + packaged):"
    diff <(echo "$packaged") <(echo "$contents")
fi
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
names=$(tr ',' '\n' <<<"$depends" | awk '{ print $1 }')
for needed in libc6 libsdl2-2.0-0 libstdc++6 libtinfo6 zlib1g; do
    check "depends on $needed" grep -qxF "$needed" <<<"$names"
done
check "recommends libdecor-0-plugin-1-cairo (the window's title bar under Wayland)" \
    [ "$(dpkg-deb -f "$deb" Recommends)" = "libdecor-0-plugin-1-cairo" ]
check "no font package: the glyphs are built in" [ -z "$(grep -x 'console-data\|fonts-.*' <<<"$names")" ]
check "Version $version-1" [ "$(dpkg-deb -f "$deb" Version)" = "$version-1" ]
check "suggests xscreensaver" [ "$(dpkg-deb -f "$deb" Suggests)" = "xscreensaver" ]
dpkg-deb -x "$deb" "$work/unpacked"
check "the packaged kebabia runs" [ "$("$work/unpacked/usr/bin/kebabia" --version)" = "kebabia $version" ]
check "the packaged desktop entry starts /usr/bin/kebabia" \
    [ "$(grep '^Exec=' "$work/unpacked/usr/share/applications/kebabia.desktop")" = "Exec=/usr/bin/kebabia --window
Exec=/usr/bin/kebabia --fullscreen" ]

# The package on a machine without console-data: installed into a fresh dpkg --root tree (the libraries it
# depends on are the host's, hence --force-depends), and its kebabia started from there in a mount namespace
# where the host's console fonts, and those the build read, are hidden. The window opens under Xvfb and
# shows the show (the window tests check its pictures dot by dot against the built-in glyphs).
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
if dpkg --root="$root" --force-depends -i "$deb" >"$work/dpkg.log" 2>&1; then
    pass "dpkg --root installs the package"
else
    cat "$work/dpkg.log"
    fail "dpkg --root installs the package"
fi
check "no console-data in the tree" [ ! -e "$root/usr/share/consolefonts" ]
build_fonts=$(sed -n 's/^KEBABIA_CONSOLE_FONT_DIR:PATH=//p' "$build/CMakeCache.txt")
hidden=()
for dir in /usr/share/consolefonts "$build_fonts"; do [ -d "$dir" ] && hidden+=("$dir"); done
hide_fonts='for dir in "${@:2:$1}"; do mount -t tmpfs none "$dir" || exit 99; done; shift $(($1 + 1)); exec "$@"'
if ! unshare --mount true 2>/dev/null; then
    echo "skipped: the window without console fonts (no mount namespace here: unshare --mount needs root)"
else
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/xdisplay" 2>/dev/null &
    xvfb_pid=$!
    for _ in $(seq 100); do [ -s "$work/xdisplay" ] && break; sleep 0.1; done
    export DISPLAY=:$(head -n1 "$work/xdisplay")
    env -u KEBABIA_FONT_DIR -u WAYLAND_DISPLAY unshare --mount bash -c "$hide_fonts" hide ${#hidden[@]} \
        "${hidden[@]}" "$root/usr/bin/kebabia" --window --mute >"$work/show.out" 2>"$work/show.err" &
    show_pid=$!
    window=$(timeout 20 xdotool search --sync --onlyvisible --name '^kebabia$' 2>/dev/null | head -n1)
    check "the installed kebabia opens its window without console-data" [ -n "$window" ]
    colours=0
    for _ in $(seq 100); do
        [ -n "$window" ] || break
        colours=$(xwd -silent -id "$window" 2>/dev/null | convert xwd:- -format %k info: 2>/dev/null || echo 0)
        [ "$colours" -ge 8 ] && break
        sleep 0.2
    done
    check "its window shows the show ($colours colours)" [ "$colours" -ge 8 ]
    [ -n "$window" ] && xdotool key --window "$window" x 2>/dev/null  # the window may go before the key is up
    for _ in $(seq 150); do kill -0 "$show_pid" 2>/dev/null || break; sleep 0.1; done
    kill "$show_pid" 2>/dev/null
    wait "$show_pid"
    status=$?
    check "a key ends it with status 0" [ "$status" -eq 0 ]
    [ -s "$work/show.err" ] && cat "$work/show.err"
    kill "$xvfb_pid"
    wait "$xvfb_pid" 2>/dev/null
    xvfb_pid=
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
