#!/bin/bash
# Checks of the Debian package that tools/package made in the default tree.
#   package_deb.sh files TREE VERSION      the exact file list; binaries stripped; manual pages compressed
#                                          as Debian wants; desktop entry, icon and metainfo name each other
#   package_deb.sh validate TREE VERSION   desktop-file-validate, appstreamcli validate --no-net, lintian:
#                                          no error (warnings and notes are printed)
#   package_deb.sh install TREE VERSION OUT
#       apt-get installs it on this machine; the installed /usr/bin/mdctscope passes the key test in Xvfb
#       (with TREE's e2e_check and e2e_close_request; its logs go to OUT); man -w finds its page; apt-get
#       remove leaves none of its files. An exit trap removes the package whatever happens.
#   package_deb.sh remove                  removes the package if it is installed (the fixture's cleanup)
# Needs root, or sudo.
set -u
top=$(cd "$(dirname "$0")/../.." && pwd)
. "$top/tools/common.sh"

fail() { echo "FAIL: $*" >&2; exit 1; }

apt_get() { as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 -q "$@"; }

remove_package() {
    dpkg-query -W -f='${Status}' mdctscope 2>/dev/null | grep -q 'ok installed' || return 0
    apt_get remove -y mdctscope
}

action=$1
if [ "$action" = remove ]; then
    remove_package
    exit
fi
tree=$2 version=$3
app_id=io.github.mdctscope.mdctscope
arch=$(dpkg --print-architecture)
debs=("$tree"/mdctscope_"$version"-*_"$arch".deb)
[ -f "${debs[0]}" ] || fail "no package mdctscope_$version-*_$arch.deb in $tree"
[ ${#debs[@]} -eq 1 ] || fail "more than one package of $version in $tree: ${debs[*]}"
deb=${debs[0]}
echo "package: $deb"
work=$(mktemp -d /tmp/mdctscope-package.XXXXXX)
trap 'rm -rf "$work"' EXIT

# The files that every build installs, then those of the renderer when the tree has it.
expected_files() {
    local size program
    local programs=(mdctscope)
    [ -x "$tree/render/mdctscope-render" ] && programs+=(mdctscope-render)
    for program in "${programs[@]}"; do
        echo "/usr/bin/$program"
        echo "/usr/share/man/man1/$program.1.gz"
    done
    echo "/usr/share/applications/$app_id.desktop"
    echo /usr/share/doc/mdctscope/changelog.Debian.gz
    echo /usr/share/doc/mdctscope/copyright
    for size in 16 24 32 48 64 128 256; do echo "/usr/share/icons/hicolor/${size}x$size/apps/$app_id.png"; done
    echo /usr/share/lintian/overrides/mdctscope
    echo "/usr/share/metainfo/$app_id.metainfo.xml"
    if [ -d "$tree/wasm/mdctscope-web" ]; then  # the browser page, when the tree builds it (MDCTSCOPE_WEB)
        for file in capture.js engine.js index.html mdctscope-wasm.js mdctscope.wasm page.css page.js wav.js; do
            echo "/usr/share/mdctscope/web/$file"
        done
    fi
}

case $action in
files)
    dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print substr($6, 2)}' | sort >"$work/actual"
    expected_files | sort >"$work/expected"
    diff -u "$work/expected" "$work/actual" || fail "the package's files differ from the list above (- expected, + in the package)"
    echo "$(wc -l <"$work/actual") files, as expected"
    dpkg-deb -x "$deb" "$work/root"
    for binary in "$work"/root/usr/bin/*; do
        description=$(file -b "$binary")
        echo "${binary#"$work/root"}: $description"
        [[ $description == ELF*", stripped" ]] || fail "${binary#"$work/root"} is not a stripped ELF program"
    done
    for page in "$work"/root/usr/share/man/man1/*.gz; do
        name=${page#"$work/root"}
        # gzip -9n: the header's flags (byte 3) name no file, its time stamp (bytes 4 to 7) is zero, and
        # its extra flags (byte 8) say "best compression", 2
        read -r -a header < <(od -An -tu1 -N9 "$page")
        [ "${header[3]}" -eq 0 ] && [ "${header[4]}${header[5]}${header[6]}${header[7]}" = 0000 ] && [ "${header[8]}" -eq 2 ] \
            || fail "$name is not compressed as gzip -9n does (header: ${header[*]})"
        warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 "$page" 2>&1 >/dev/null)
        [ -z "$warnings" ] || fail "man warns about $name: $warnings"
        zcat "$page" | grep -q "^\.TH .* \"mdctscope $version\"" || fail "$name does not name version $version"
        for section in NAME SYNOPSIS DESCRIPTION '"EXIT STATUS"' FILES; do
            zcat "$page" | grep -qx "\.SH $section" || fail "$name has no section $section"
        done
        echo "$name: gzip -9n, no warnings from man, version $version"
    done
    # The desktop entry starts an installed program and names the installed icon; the metainfo launches
    # the desktop entry and carries the package's version.
    desktop=$work/root/usr/share/applications/$app_id.desktop
    exec_line=$(sed -n 's/^Exec=//p' "$desktop")
    [ -x "$work/root/usr/bin/${exec_line%% *}" ] || fail "the desktop entry starts \"$exec_line\", not an installed program"
    [ "$(sed -n 's/^Icon=//p' "$desktop")" = "$app_id" ] || fail "the desktop entry does not name the icon $app_id"
    metainfo=$work/root/usr/share/metainfo/$app_id.metainfo.xml
    grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" || fail "the metainfo does not launch $app_id.desktop"
    grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo has no release $version"
    for size in 16 24 32 48 64 128 256; do
        [ "$(identify -format '%wx%h' "$work/root/usr/share/icons/hicolor/${size}x$size/apps/$app_id.png")" = "${size}x$size" ] \
            || fail "the ${size}x$size icon has another size"
    done
    echo "desktop entry, icon and metainfo agree"
    echo PASS
    ;;
validate)
    dpkg-deb -x "$deb" "$work/root"
    desktop-file-validate "$work/root/usr/share/applications/$app_id.desktop" || fail "desktop-file-validate"
    echo "desktop-file-validate: no error"
    appstreamcli validate --no-net --pedantic "$work/root/usr/share/metainfo/$app_id.metainfo.xml" \
        || fail "appstreamcli validate"
    # lintian: every tag down to pedantic and informational ones is printed; only errors fail.
    lintian --fail-on error --pedantic --display-info "$deb" 2>&1 | grep -v '^running with root privileges' | tee "$work/lintian.txt"
    status=${PIPESTATUS[0]}
    echo "lintian: status $status, $(grep -c '^E:' "$work/lintian.txt") errors, $(grep -c '^W:' "$work/lintian.txt") warnings, $(grep -c '^[IPX]:' "$work/lintian.txt") notes"
    [ "$status" -eq 0 ] && ! grep -q '^E:' "$work/lintian.txt" || fail "lintian reports errors"
    echo PASS
    ;;
install)
    out=$4
    mkdir -p "$out"
    trap 'remove_package; rm -rf "$work"' EXIT
    # dpkg may be told to leave documentation out (path-exclude in /etc/dpkg/dpkg.cfg.d, as the slim
    # container images do for /usr/share/man, /usr/share/doc and /usr/share/lintian); the package's own
    # files are included again on the command line, which dpkg reads after its configuration.
    excluded=$(grep -hs '^path-exclude' /etc/dpkg/dpkg.cfg.d/* /etc/dpkg/dpkg.cfg | tr '\n' ' ')
    [ -n "$excluded" ] && echo "dpkg configuration here: $excluded; the package's own files are included again"
    includes=()
    while read -r path; do includes+=(-o "DPkg::Options::=--path-include=$path"); done < <(expected_files)
    # apt-get installs a local file when its name holds a slash.
    (cd "$(dirname "$deb")" && apt_get install -y "${includes[@]}" "./$(basename "$deb")") || fail "apt-get install"
    dpkg -L mdctscope | sort >"$work/listed"
    expected_files | while read -r path; do
        [ -e "$path" ] || fail "$path is not installed"
    done || exit 1
    installed=$(dpkg-query -W -f='${Version}' mdctscope)
    [ "$installed" = "$(dpkg-deb -f "$deb" Version)" ] || fail "installed version $installed is not the package's"
    echo "installed: mdctscope $installed"

    E2E_OUT=$out bash "$top/tests/e2e/e2e_keys.sh" /usr/bin/mdctscope "$tree/tests/e2e/e2e_check" \
        "$tree/tests/e2e/e2e_close_request" || fail "the installed viewer failed the key test"

    page=$(man -w mdctscope) || fail "man -w mdctscope finds no page"
    [ "$page" = /usr/share/man/man1/mdctscope.1.gz ] || fail "man -w mdctscope finds $page, not the package's page"
    echo "man -w mdctscope: $page"

    apt_get remove -y mdctscope || fail "apt-get remove"
    # What the package listed is gone, but for directories that other packages own as well.
    left=()
    while read -r path; do
        [ "$path" = "/." ] || [ ! -e "$path" ] && continue
        [ -d "$path" ] && [ ! -L "$path" ] && dpkg -S "$path" >/dev/null 2>&1 && continue
        left+=("$path")
    done <"$work/listed"
    [ ${#left[@]} -eq 0 ] || fail "left after apt-get remove: ${left[*]}"
    echo "apt-get remove: none of the $(wc -l <"$work/listed") listed paths is left but shared directories"
    echo PASS
    ;;
*)
    fail "unknown action $action"
    ;;
esac
