#!/usr/bin/env bash
# Installs the game into a scratch directory, as a user, a packager or the Debian package would,
# and checks what arrives there:
#   test_install.sh files|manual|desktop|debian
# The build tells it where it is and what it holds (OSTAVEL_BUILD_DIR, OSTAVEL_BINDIR,
# OSTAVEL_VERSION, OSTAVEL_SOUND). A check whose tool is missing exits 77, which ctest counts as
# skipped; scripts/install-build-deps --tests installs them all.
set -euo pipefail

check=${1:?which check}
build=${OSTAVEL_BUILD_DIR:?}
version=${OSTAVEL_VERSION:?}
bindir=${OSTAVEL_BINDIR:?}
[[ $bindir == /* ]] || bindir=/usr/$bindir
bindir=${bindir#/}

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
needs() {
    for tool; do
        command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
    done
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# What an install puts under its prefix, and nothing more; the Debian package compresses the
# manual page.
expected_files() {
    local page=usr/share/man/man6/ostavel.6
    printf '%s\n' "$bindir/ostavel" "$page$1" usr/share/applications/ostavel.desktop \
        usr/share/icons/hicolor/scalable/apps/ostavel.svg | sort
}

check_file_list() { # root, suffix of the manual page
    local found
    found=$(cd "$1" && find . -type f -o -type l | sed 's|^\./||' | sort)
    [[ $found == "$(expected_files "$2")" ]] || fail "installed files differ:
$(diff <(expected_files "$2") <(echo "$found") || true)"
}

# The installed program plays: the title, and Close ends it with status 0.
check_program_runs() {
    local output status=0
    output=$(printf '3\n' | "$1" 2>"$work/stderr") || status=$?
    [[ $status -eq 0 ]] || fail "$1 ended with status $status"
    [[ $output == *"Linking out..."* ]] || fail "$1 did not close from its title: $output"
    [[ ! -s $work/stderr ]] || fail "$1 wrote to standard error: $(cat "$work/stderr")"
}

# man renders the page without a warning, with every section the page promises.
check_man_renders() {
    local rendered
    rendered=$(MAN_DISABLE_SECCOMP=1 MANWIDTH=80 MANPAGER=cat man --warnings -l "$1" \
        2>"$work/man-warnings") || fail "man -l $1 failed"
    [[ ! -s $work/man-warnings ]] || fail "man -l $1 warned: $(cat "$work/man-warnings")"
    local section
    for section in NAME SYNOPSIS DESCRIPTION "HOW TO PLAY" KEYS OPTIONS "EXIT STATUS" \
        ENVIRONMENT FILES; do
        grep -qx "$section" <<<"$rendered" || fail "the rendered page has no $section"
    done
}

install_into() {
    DESTDIR=$1 cmake --install "$build" --prefix /usr >"$work/install.log" ||
        { cat "$work/install.log" >&2; exit 1; }
}

case $check in
files)
    install_into "$work/root"
    check_file_list "$work/root" ""
    check_program_runs "$work/root/$bindir/ostavel"
    grep -q "^\.TH OSTAVEL 6 .*\"Ostavel $version\"" "$work/root/usr/share/man/man6/ostavel.6" ||
        fail "the manual page's title does not name version $version"
    ;;
manual)
    needs groff
    install_into "$work/root"
    page=$work/root/usr/share/man/man6/ostavel.6
    warnings=$(groff -ww -z -man -Tutf8 "$page" 2>&1) || fail "groff failed"
    [[ -z $warnings ]] || fail "groff warned: $warnings"
    if command -v mandoc >/dev/null; then
        lint=$(mandoc -T lint -W warning "$page" 2>&1) || true
        [[ -z $lint ]] || fail "mandoc warned: $lint"
    fi
    if command -v man >/dev/null; then
        check_man_renders "$page"
        # whatis and apropos find the game by its NAME line.
        [[ $(lexgrog "$page") == *'"ostavel - '* ]] || fail "lexgrog: $(lexgrog "$page")"
    fi
    ;;
desktop)
    needs desktop-file-validate
    install_into "$work/root"
    entry=$work/root/usr/share/applications/ostavel.desktop
    report=$(desktop-file-validate "$entry" 2>&1) || true
    [[ -z $report ]] || fail "desktop-file-validate: $report"
    grep -qx 'Terminal=true' "$entry" || fail "the entry does not open a terminal"
    grep -qx 'Categories=Game;AdventureGame;' "$entry" || fail "the entry is not an adventure game"
    # The entry names the program and the icon that the install put in place.
    grep -qx "Exec=ostavel" "$entry" || fail "the entry does not start ostavel"
    grep -qx "Icon=ostavel" "$entry" || fail "the entry's icon is not ostavel"
    if command -v xmllint >/dev/null; then
        xmllint --noout "$work/root/usr/share/icons/hicolor/scalable/apps/ostavel.svg" ||
            fail "the icon is not well-formed SVG"
    fi
    ;;
debian)
    needs cpack dpkg-deb dpkg-shlibdeps
    cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/deb" >"$work/cpack.log" ||
        { cat "$work/cpack.log" >&2; exit 1; }
    package=$work/deb/ostavel_${version}-1_$(dpkg --print-architecture).deb
    [[ -f $package ]] || { fail "no $(basename "$package"): $(ls "$work/deb")"; exit 1; }
    depends=$(dpkg-deb -f "$package" Depends)
    for library in libc6 libstdc++6; do
        [[ $depends == *"$library "* ]] || fail "Depends lacks $library: $depends"
    done
    if [[ ${OSTAVEL_SOUND:-} == yes ]]; then
        [[ $depends == *libsdl2-2.0-0* ]] || fail "Depends lacks SDL2's library: $depends"
    else
        [[ $depends != *libsdl2* ]] || fail "a silent build depends on SDL2: $depends"
    fi
    [[ $(dpkg-deb -f "$package" Section) == games ]] || fail "the package is not in games"
    dpkg-deb -x "$package" "$work/root"
    check_file_list "$work/root" ".gz"
    check_program_runs "$work/root/$bindir/ostavel"
    if command -v man >/dev/null; then
        check_man_renders "$work/root/usr/share/man/man6/ostavel.6.gz"
    fi
    ;;
*)
    echo "unknown check: $check" >&2
    exit 2
    ;;
esac

[[ $failures -eq 0 ]]
