# Sourced by the scripts that install what the game, its tests, its benchmarks or its browser
# edition need on a Debian machine: one way to find what is missing and to install it with
# apt-get, as root or through sudo.

# Prints those of the packages named that are not installed, one a line.
missing_packages() {
    local package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
            echo "$package"
    done
}

# Sets as_root to what runs a command as root: nothing for root, sudo when there is sudo. Fails
# when there is neither, for the caller to say what is missing.
find_root() {
    as_root=()
    [[ $(id -u) -eq 0 ]] && return 0
    command -v sudo >/dev/null || return 1
    as_root=(sudo)
}

# Others may be installing on the same machine: apt-get waits for their lock rather than fail.
apt_lock=(-o DPkg::Lock::Timeout=600)

# Brings apt's lists up to date (after find_root).
apt_update() {
    "${as_root[@]}" apt-get "${apt_lock[@]}" update -qq
}

# Installs the packages named, with no questions and no recommended extras (after apt_update).
apt_install() {
    echo "Installing $* with apt-get..." >&2
    DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get "${apt_lock[@]}" install -y -qq \
        --no-install-recommends "$@" >&2
}
