# Shared by tools/run, tools/test, tools/package and .ci/run: installs the Debian packages a step needs
# (tools/packages.sh lists them), when they are missing, with sudo when not root. On other systems install
# the equivalents by hand.
. "$(dirname "${BASH_SOURCE[0]}")/packages.sh"

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# need_packages PKG...: installs the packages of the list that are not installed yet.
need_packages() {
    local missing=()
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "installing: ${missing[*]}"
    if [ -z "${MDCTSCOPE_APT_UPDATED:-}" ]; then
        as_root apt-get update -q
        export MDCTSCOPE_APT_UPDATED=1
    fi
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# need_step_packages STEP...: installs what the steps of tools/packages.sh need.
need_step_packages() {
    local list
    list=$(packages_for "$@") || return 2
    # shellcheck disable=SC2086  # one package name a word
    need_packages $list
}
