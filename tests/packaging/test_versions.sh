#!/usr/bin/env bash
# The version is written once, in CMake's project(); what cannot take it from there must agree
# with it: the newest release in NEWS.md, the Debian changelog's top entry (its upstream part),
# web/package.json and its lock (as npm writes a version: 1.0 is 1.0.0), and the file names
# the README gives for the release's files.
#   OSTAVEL_SOURCE_DIR=... OSTAVEL_VERSION=... test_versions.sh
set -euo pipefail

source_dir=${OSTAVEL_SOURCE_DIR:?}
version=${OSTAVEL_VERSION:?}
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
agrees() { # what, the version it gives, the version wanted
    [[ $2 == "$3" ]] || fail "$1 gives version '$2', not $3"
}

news=$(sed -n 's/^## \([0-9][0-9.]*\) ([0-9-]*)$/\1/p' "$source_dir/NEWS.md" | head -n 1)
agrees "NEWS.md's newest release" "$news" "$version"

# "ostavel (1:1.0-1) unstable; ...": no epoch, no Debian revision.
debian=$(sed -n '1s/^ostavel (\([^)]*\)).*/\1/p' "$source_dir/debian/changelog")
debian=${debian#*:}
agrees "debian/changelog" "${debian%-*}" "$version"

semver=$version
while [[ $semver != *.*.* ]]; do semver+=.0; done
package=$(sed -n 's/^  "version": "\(.*\)",$/\1/p' "$source_dir/web/package.json")
agrees "web/package.json" "$package" "$semver"
# The lock gives it twice: for itself and for the package at its root.
while read -r locked; do
    agrees "web/package-lock.json" "$locked" "$semver"
done < <(grep -m 2 '^ *"version": ' "$source_dir/web/package-lock.json" |
    sed 's/.*"version": "\(.*\)",$/\1/')

while read -r named; do
    agrees "README.md's $named" "$(sed -E 's/^ostavel[-_]([0-9.]+).*/\1/' <<<"$named")" "$version"
done < <(grep -oE 'ostavel[-_][0-9][0-9.]*[0-9](-[0-9]+)?(\.tar\.gz|-windows-x86_64\.zip|-web\.zip|_amd64\.deb)' \
    "$source_dir/README.md" | sort -u)

[[ $failures -eq 0 ]]
