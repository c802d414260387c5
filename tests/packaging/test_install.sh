#!/usr/bin/env bash
# Installs the game into a scratch directory, as a user, a packager or the Debian package would,
# and checks what arrives there:
#   test_install.sh files|manual|desktop|metainfo|play|debian
# The build tells it where it is and what it holds (OSTAVEL_SOURCE_DIR, OSTAVEL_BUILD_DIR,
# OSTAVEL_BINDIR, OSTAVEL_VERSION, OSTAVEL_ICONS). A check whose tool is missing exits 77, which
# ctest counts as skipped; scripts/install-build-deps --tests installs them all.
set -euo pipefail

check=${1:?which check}
source_dir=${OSTAVEL_SOURCE_DIR:?}
build=${OSTAVEL_BUILD_DIR:?}
version=${OSTAVEL_VERSION:?}
# The software centres' name for the game, which names its metainfo file.
appstream_id=$(sed -n 's|^ *<id>\(.*\)</id>$|\1|p' "$source_dir/packaging/ostavel.metainfo.xml.in" \
    2>/dev/null || echo "(no metainfo)")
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

icon_sizes=(48 64 128 256)
# What an install puts under its prefix, and nothing more: the program, its manual page (with
# the suffix given), the desktop entry, the software centres' description and the icons.
installed_files() { # bindir, suffix of the manual page, whether the PNG icons are there
    printf '%s\n' "$1/ostavel" "usr/share/man/man6/ostavel.6$2" \
        usr/share/applications/ostavel.desktop "usr/share/metainfo/$appstream_id.metainfo.xml" \
        usr/share/icons/hicolor/scalable/apps/ostavel.svg
    if [[ $3 == yes ]]; then
        local size
        for size in "${icon_sizes[@]}"; do
            echo "usr/share/icons/hicolor/${size}x$size/apps/ostavel.png"
        done
    fi
}

check_file_list() { # root, the files expected, one a line
    local found expected
    found=$(cd "$1" && find . -type f -o -type l | sed 's|^\./||' | sort)
    expected=$(sort <<<"$2")
    [[ $found == "$expected" ]] || fail "installed files differ:
$(diff <(echo "$expected") <(echo "$found") || true)"
}

# The width and height a PNG file's header gives.
png_size() {
    local bytes
    bytes=$(od -An -tx1 -j16 -N8 "$1" | tr -d ' \n')
    echo "$((16#${bytes:0:8}))x$((16#${bytes:8:8}))"
}

check_icons() { # root
    local size icon
    for size in "${icon_sizes[@]}"; do
        icon=$1/usr/share/icons/hicolor/${size}x$size/apps/ostavel.png
        [[ -f $icon ]] || { fail "no ${size}x$size icon"; continue; }
        [[ $(head -c 8 "$icon" | od -An -tx1 | tr -d ' \n') == 89504e470d0a1a0a ]] ||
            { fail "$icon is not a PNG"; continue; }
        [[ $(png_size "$icon") == "${size}x$size" ]] ||
            fail "$icon is $(png_size "$icon"), not ${size}x$size"
    done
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
        ENVIRONMENT FILES COPYRIGHT; do
        grep -qx "$section" <<<"$rendered" || fail "the rendered page has no $section"
    done
    # Read as words: how wide a formatter makes the blanks of a justified line, and where it
    # breaks and hyphenates one, is the formatter's (groff 1.23 widens lines that 1.22 did not).
    local words
    words=$(sed -z 's/\xe2\x80\x90\n *//g; s/[[:space:]]\+/ /g' <<<"$rendered")
    [[ $words == *"released under the MIT licence"* ]] ||
        fail "the rendered page does not name the licence"
}

# Whether appstreamcli found nothing to say about a file: it was valid, with no note at any level
# but one AppStream older than 1.0 makes of 1.0's <developer>, a tag it does not know yet.
clean_validation() { # report
    [[ $1 == *"Validation was successful"* ]] || return 1
    local notes
    notes=$(grep -E '^ *[EWIP]: ' <<<"$1") || return 0
    if [[ $(appstreamcli --version) =~ version:\ 0\. ]]; then
        notes=$(grep -vE ': unknown-tag developer$' <<<"$notes") || return 0
    fi
    [[ -z $notes ]]
}

install_into() {
    DESTDIR=$1 cmake --install "$build" --prefix /usr >"$work/install.log" ||
        { cat "$work/install.log" >&2; exit 1; }
}

# A copy of the source as a clean clone has it: the files git knows (edits and new files
# included, ignored ones not), or, outside a git work tree, everything but the build folders.
copy_source() { # into
    mkdir -p "$1"
    if git -C "$source_dir" rev-parse --show-toplevel >/dev/null 2>&1; then
        (cd "$source_dir" && git ls-files -z --cached --others --exclude-standard) |
            tar -C "$source_dir" --null --no-recursion --ignore-failed-read -T - -cf - \
                2>/dev/null | tar -C "$1" -xf -
    else
        tar -C "$source_dir" --exclude=./.git --exclude='./build*' --exclude=./web/node_modules \
            --exclude=./web/dist -cf - . | tar -C "$1" -xf -
    fi
}

# Builds the Debian package from a copy of the source in the folder given, as a distribution
# would, with its compiler and flags: but without the tests (the suite that runs this check runs
# them), without ccache, and with warnings as errors, as in every build of the test suite.
build_package() { # folder, dpkg-buildpackage's options
    local folder=$1 started=$SECONDS
    shift
    [[ -d $folder ]] || copy_source "$folder"
    if ! (cd "$folder" && env -u CC -u CXX -u CFLAGS -u CXXFLAGS -u LDFLAGS CCACHE_DISABLE=1 \
        DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)" DEB_CXXFLAGS_APPEND=-Werror \
        dpkg-buildpackage -us -uc --build-profiles=nocheck "$@") >"$folder.log" 2>&1; then
        tail -n 40 "$folder.log" >&2
        fail "dpkg-buildpackage failed in $folder"
        exit 1
    fi
    echo "built the package in $folder in $((SECONDS - started)) s"
}

case $check in
files)
    install_into "$work/root"
    check_file_list "$work/root" "$(installed_files "$bindir" "" "${OSTAVEL_ICONS:-no}")"
    check_program_runs "$work/root/$bindir/ostavel"
    grep -q "^\.TH OSTAVEL 6 .*\"Ostavel $version\"" "$work/root/usr/share/man/man6/ostavel.6" ||
        fail "the manual page's title does not name version $version"
    if [[ ${OSTAVEL_ICONS:-no} == yes ]]; then
        check_icons "$work/root"
    fi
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
metainfo)
    needs appstreamcli
    install_into "$work/root"
    metainfo=$work/root/usr/share/metainfo/$appstream_id.metainfo.xml
    [[ -f $metainfo ]] || { fail "no metainfo installed"; exit 1; }
    # Nothing to say, at its strictest; the network is not asked (the screenshot's address is not
    # fetched).
    report=$(appstreamcli validate --pedantic --no-net "$metainfo" 2>&1) || true
    clean_validation "$report" || fail "appstreamcli validate: $report"
    # The whole install as a software centre reads it: the description beside its desktop entry.
    report=$(appstreamcli validate-tree --pedantic --no-net "$work/root" 2>&1) || true
    clean_validation "$report" || fail "appstreamcli validate-tree: $report"
    # The developer in AppStream 1.0's form, named.
    grep -q '<developer id="[a-z][a-z0-9]*\.[a-z0-9.]*">' "$metainfo" ||
        fail "the metainfo has no developer with an id"
    grep -q '<name>The Ostavel developers</name>' "$metainfo" ||
        fail "the metainfo does not name the developers"
    grep -q '<binary>ostavel</binary>' "$metainfo" || fail "the metainfo provides no ostavel"
    grep -q '<launchable type="desktop-id">ostavel.desktop</launchable>' "$metainfo" ||
        fail "the metainfo does not launch the desktop entry"
    grep -q "<release version=\"$version\"" "$metainfo" ||
        fail "the metainfo has no release $version"
    # The screenshot the metainfo announces is the one kept with the source, at its size.
    screenshot=$source_dir/packaging/screenshots/title.png
    [[ -f $screenshot ]] || fail "no screenshot in packaging/screenshots"
    size=$(png_size "$screenshot")
    grep -q "width=\"${size%x*}\" height=\"${size#*x}\"" "$metainfo" ||
        fail "the metainfo does not give the screenshot's size, $size"
    ;;
play)
    # scripts/play on a clean copy of the source: a build that fails shows why and fails, a
    # build that works says one line and plays, and what it built installs whole. One job at a
    # time, as any other test takes one core.
    export CMAKE_BUILD_PARALLEL_LEVEL=1
    copy_source "$work/source"
    main=$work/source/game/main.cpp
    cp "$main" "$work/main.cpp"
    echo "this line is no C++" >>"$main"
    status=0
    (cd "$work/source" && scripts/play </dev/null >"$work/play.out" 2>"$work/play.err") ||
        status=$?
    [[ $status -ne 0 ]] || fail "scripts/play ended with status 0 on a build that failed"
    grep -q "main.cpp.*error" "$work/play.err" ||
        fail "scripts/play did not show the compiler's error: $(cat "$work/play.err")"
    cp "$work/main.cpp" "$main"
    status=0
    output=$(cd "$work/source" && printf '3\n' | scripts/play 2>"$work/play.err") || status=$?
    [[ $status -eq 0 ]] || fail "scripts/play ended with status $status: $(cat "$work/play.err")"
    [[ $output == *"Linking out..."* ]] || fail "scripts/play did not play: $output"
    [[ $(cat "$work/play.err") == "Building Ostavel in build/..." ]] ||
        fail "scripts/play said more than its one line: $(cat "$work/play.err")"
    build=$work/source/build
    install_into "$work/root"
    check_file_list "$work/root" "$(installed_files usr/bin "" "${OSTAVEL_ICONS:-no}")"
    ;;
debian)
    needs dpkg-buildpackage dpkg-checkbuilddeps dpkg-parsechangelog lintian
    # The release's tarball leaves debian/ to the Debian source package; a source with none
    # has no package to build.
    [[ -f $source_dir/debian/control ]] || { echo "skipped: the source has no debian/"; exit 77; }
    # Packages this machine lacks skip the check; a control file dpkg cannot read fails it.
    if ! report=$(cd "$source_dir" && dpkg-checkbuilddeps -Pnocheck 2>&1); then
        if [[ $report == *"Unmet build dependencies"* ]]; then
            echo "skipped: ${report#*error: }"
            exit 77
        fi
        fail "dpkg-checkbuilddeps: $report"
        exit 1
    fi
    arch=$(dpkg --print-architecture)
    # The package's version: the upstream one and the Debian revision.
    package_version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
    # Two builds in folders of different names and depths, the first of source and binaries,
    # from an upstream tarball without debian/, as the release's is.
    first=$work/first/ostavel-$version
    second=$work/second/somewhere/else/ostavel-$version
    copy_source "$first"
    tar -C "$work/first" --exclude="ostavel-$version/debian" --sort=name --owner=0 --group=0 \
        --mtime=@0 -cf - "ostavel-$version" | gzip -n >"$work/first/ostavel_$version.orig.tar.gz"
    build_package "$first"
    build_package "$second" -b
    for package in "ostavel_${package_version}_$arch.deb" \
        "ostavel-dbgsym_${package_version}_$arch.deb"; do
        [[ -f $first/../$package ]] || { fail "no $package: $(ls "$first/..")"; continue; }
        cmp -s "$first/../$package" "$second/../$package" ||
            fail "two builds of $package differ:" \
                "$(cmp "$first/../$package" "$second/../$package" | sed 's/.* differ: //')"
    done
    deb=$first/../ostavel_${package_version}_$arch.deb
    [[ -f $deb ]] || exit 1
    [[ $(dpkg-source --print-format "$first") == "3.0 (quilt)" ]] ||
        fail "the source format is $(dpkg-source --print-format "$first"), not 3.0 (quilt)"

    # The source and the packages, at lintian's strictest: nothing but the overrides' tags.
    lintian --pedantic --display-info "$first/../ostavel_${package_version}_$arch.changes" \
        >"$work/lintian.out" 2>"$work/lintian.err" || true
    # The notes ("N:") only count the overrides. A lintian older than the policy the package
    # follows (Debian 12's knows 4.6.2 at most) says so, which is no fault of the package.
    standards=$(sed -n 's/^Standards-Version: *//p' "$source_dir/debian/control")
    grep -v -e "^N: " -e "^W: ostavel source: newer-standards-version $standards (current is " \
        "$work/lintian.out" >"$work/lintian.left" || true
    [[ ! -s $work/lintian.left ]] || fail "lintian: $(cat "$work/lintian.left")"
    grep -v "running with root privileges" "$work/lintian.err" >&2 || true

    [[ $(dpkg-deb -f "$deb" Section) == games ]] || fail "the package is not in games"
    depends=$(dpkg-deb -f "$deb" Depends)
    for library in libc6 libstdc++6; do
        [[ $depends == *"$library "* ]] || fail "Depends lacks $library: $depends"
    done
    # The game loads SDL2 itself and plays silently without it.
    [[ $depends != *libsdl2* ]] || fail "the package depends on SDL2: $depends"
    [[ $(dpkg-deb -f "$deb" Recommends) == libsdl2-2.0-0* ]] ||
        fail "the package does not recommend SDL2: $(dpkg-deb -f "$deb" Recommends)"

    dpkg-deb -x "$deb" "$work/root"
    check_file_list "$work/root" "$(installed_files usr/games .gz yes
        printf '%s\n' usr/share/doc/ostavel/copyright usr/share/doc/ostavel/changelog.gz \
            usr/share/doc/ostavel/changelog.Debian.gz \
            usr/share/lintian/overrides/ostavel)"
    check_program_runs "$work/root/usr/games/ostavel"
    check_icons "$work/root"
    grep -qx "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" \
        "$work/root/usr/share/doc/ostavel/copyright" || fail "the copyright is not machine-readable"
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
