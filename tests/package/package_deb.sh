#!/bin/bash
# Checks of the Debian packages that tools/package made in the default tree: mdctscope, and beside it the
# library's libmdctscope0, libmdctscope-dev and (when the tree has the module) python3-mdctscope.
#   package_deb.sh files TREE VERSION      each package's exact file list; binaries stripped; manual pages
#                                          compressed as Debian wants; desktop entry, icon and metainfo name
#                                          each other; the shared library's SONAME and its package's shlibs
#   package_deb.sh validate TREE VERSION   desktop-file-validate, appstreamcli validate --no-net, lintian on
#                                          every package: no error (warnings and notes are printed)
#   package_deb.sh install TREE VERSION OUT
#       apt-get installs them on this machine; the installed /usr/bin/mdctscope passes the key test in Xvfb
#       (with TREE's e2e_check and e2e_close_request; its logs go to OUT); man -w finds its page; a C program
#       built with the installed pkg-config file reproduces the engine's frozen hash; the installed Python
#       module imports from /usr/lib/python3/dist-packages; apt-get remove leaves none of their files. An
#       exit trap removes the packages whatever happens.
#   package_deb.sh remove                  removes the packages that are installed (the fixture's cleanup)
# Needs root, or sudo.
set -u
top=$(cd "$(dirname "$0")/../.." && pwd)
. "$top/tools/common.sh"

fail() { echo "FAIL: $*" >&2; exit 1; }

apt_get() { as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 -q "$@"; }

ALL_PACKAGES=(mdctscope libmdctscope0 libmdctscope-dev python3-mdctscope)

remove_package() {
    local p installed=()
    for p in "${ALL_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' && installed+=("$p")
    done
    [ ${#installed[@]} -eq 0 ] || apt_get remove -y "${installed[@]}"
}

action=$1
if [ "$action" = remove ]; then
    remove_package
    exit
fi
tree=$2 version=$3
app_id=io.github.mdctscope.mdctscope
arch=$(dpkg --print-architecture)
# package_file PACKAGE: the one .deb of the package and version in the tree.
package_file() {
    local debs=("$tree/$1_$version"-*_"$arch".deb)
    [ -f "${debs[0]}" ] || fail "no package $1_$version-*_$arch.deb in $tree"
    [ ${#debs[@]} -eq 1 ] || fail "more than one package $1 of $version in $tree: ${debs[*]}"
    echo "${debs[0]}"
}
packages=(mdctscope libmdctscope0 libmdctscope-dev)
modules=("$tree"/python/mdctscope.*.so)
[ -f "${modules[0]}" ] && packages+=(python3-mdctscope)
deb=$(package_file mdctscope) || exit 1
echo "package: $deb"
libdir=/usr/$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$tree/CMakeCache.txt")
work=$(mktemp -d /tmp/mdctscope-package.XXXXXX)
trap 'rm -rf "$work"' EXIT

# The files of a library package.
expected_library_files() {
    case $1 in
    libmdctscope0)
        echo "$libdir/libmdctscope.so.0"
        echo "$libdir/libmdctscope.so.$version"
        ;;
    libmdctscope-dev)
        echo /usr/include/mdctscope/mdctscope.h
        for f in mdctscopeConfig mdctscopeConfigVersion mdctscopeTargets mdctscopeTargets-relwithdebinfo; do
            echo "$libdir/cmake/mdctscope/$f.cmake"
        done
        echo "$libdir/libmdctscope.a"
        echo "$libdir/libmdctscope.so"
        echo "$libdir/pkgconfig/mdctscope.pc"
        ;;
    python3-mdctscope)
        echo "/usr/lib/python3/dist-packages/$(basename "${modules[0]}")"
        ;;
    esac
    echo "/usr/share/doc/$1/changelog.Debian.gz"
    echo "/usr/share/doc/$1/copyright"
    echo "/usr/share/lintian/overrides/$1"
}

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

    for package in "${packages[@]:1}"; do
        file=$(package_file "$package") || exit 1
        dpkg-deb -c "$file" | awk '$1 !~ /^d/ {print substr($6, 2)}' | sort >"$work/actual-$package"
        expected_library_files "$package" | sort >"$work/expected-$package"
        diff -u "$work/expected-$package" "$work/actual-$package" || fail "$package's files differ (- expected, + in the package)"
        dpkg-deb -x "$file" "$work/root"
        echo "$package: $(wc -l <"$work/actual-$package") files, as expected"
    done
    library=$work/root$libdir/libmdctscope.so.0
    [[ $(file -b -L "$library") == ELF*", stripped" ]] || fail "libmdctscope.so.0 is not a stripped ELF library"
    soname=$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
    [ "$soname" = libmdctscope.so.0 ] || fail "the library's SONAME is $soname"
    [ "$(readlink "$work/root$libdir/libmdctscope.so")" = libmdctscope.so.0 ] || fail "libmdctscope.so does not link to libmdctscope.so.0"
    shlibs=$(dpkg-deb --info "$(package_file libmdctscope0)" shlibs)
    [ "$shlibs" = "libmdctscope 0 libmdctscope0 (>= $version)" ] || fail "libmdctscope0's shlibs file: $shlibs"
    [ "$(dpkg-deb -f "$(package_file libmdctscope-dev)" Depends)" = "libmdctscope0 (= $(dpkg-deb -f "$(package_file libmdctscope0)" Version))" ] \
        || fail "libmdctscope-dev does not depend on exactly this libmdctscope0"
    grep -qx "prefix=/usr" "$work/root$libdir/pkgconfig/mdctscope.pc" || fail "mdctscope.pc does not name the prefix /usr"
    echo "libmdctscope.so.0: stripped, SONAME $soname; shlibs: $shlibs; mdctscope.pc: prefix /usr"
    echo PASS
    ;;
validate)
    dpkg-deb -x "$deb" "$work/root"
    desktop-file-validate "$work/root/usr/share/applications/$app_id.desktop" || fail "desktop-file-validate"
    echo "desktop-file-validate: no error"
    appstreamcli validate --no-net --pedantic "$work/root/usr/share/metainfo/$app_id.metainfo.xml" \
        || fail "appstreamcli validate"
    # lintian: every tag down to pedantic and informational ones is printed; only errors fail.
    debs=()
    for package in "${packages[@]}"; do debs+=("$(package_file "$package")") || exit 1; done
    lintian --fail-on error --pedantic --display-info "${debs[@]}" 2>&1 | grep -v '^running with root privileges' | tee "$work/lintian.txt"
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
    locals=()
    while read -r path; do includes+=(-o "DPkg::Options::=--path-include=$path"); done < <(
        expected_files
        for package in "${packages[@]:1}"; do expected_library_files "$package"; done)
    # apt-get installs a local file when its name holds a slash.
    for package in "${packages[@]}"; do locals+=("./$(basename "$(package_file "$package")")"); done
    (cd "$(dirname "$deb")" && apt_get install -y "${includes[@]}" "${locals[@]}") || fail "apt-get install"
    dpkg -L "${packages[@]}" | sort -u >"$work/listed"
    { expected_files; for package in "${packages[@]:1}"; do expected_library_files "$package"; done; } | while read -r path; do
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

    # The installed library as a program finds it: pkg-config without a path of its own, then the frozen hash.
    "$tree/tests/lib/write_stream" "$work/stream.raw" || fail "write_stream"
    # shellcheck disable=SC2046
    cc -o "$work/consumer" "$top/tests/lib/lib_consumer.c" $(pkg-config --cflags --libs mdctscope) \
        || fail "a C program does not build with the installed mdctscope.pc"
    loaded=$(ldd "$work/consumer" | awk '$1 == "libmdctscope.so.0" {print $3}')
    [ -n "$loaded" ] && [ "$(readlink -f "$loaded")" = "$(readlink -f "$libdir/libmdctscope.so.0")" ] \
        || fail "the program loads '$loaded', not $libdir/libmdctscope.so.0"
    "$work/consumer" "$work/stream.raw" || fail "the installed library"
    if [[ " ${packages[*]} " == *" python3-mdctscope "* ]]; then
        where=$(cd "$work" && /usr/bin/python3 -c 'import mdctscope; print(mdctscope.__file__)') || fail "import mdctscope"
        [ "$where" = "/usr/lib/python3/dist-packages/$(basename "${modules[0]}")" ] || fail "import mdctscope finds $where"
        echo "import mdctscope: $where"
    fi

    apt_get remove -y "${packages[@]}" || fail "apt-get remove"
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
