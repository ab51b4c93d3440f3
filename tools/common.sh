# Shared by tools/run and tools/test: install the Debian packages a step needs, when they are missing.
# On other systems install the equivalents by hand (the names are listed in README.md).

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

BUILD_PACKAGES=(cmake ninja-build g++ pkg-config libsdl2-dev libsndfile1-dev libsoxr-dev libspng-dev)

# tools/package: what the default and mingw presets need to configure (their tests and benchmarks are part
# of the trees), the cross compiler, and what makes and checks the packages (dpkg-shlibdeps, file, lintian,
# the desktop-entry and AppStream validators, zip, man).
PACKAGE_PACKAGES=(googletest libgtest-dev libgmock-dev libbenchmark-dev libx11-dev g++-mingw-w64-x86-64
    dpkg-dev file lintian desktop-file-utils appstream zip unzip man-db)

# The browser page's WebAssembly tree (the wasm preset, and inside the default tree for the package):
# clang's wasm32-wasi target with Debian's WASI sysroot, and python3 to embed the module in the page.
WASM_PACKAGES=(clang-14 lld-14 llvm-14 wasi-libc libc++-14-dev-wasm32 libclang-rt-14-dev-wasm32 python3)
PACKAGE_PACKAGES+=("${WASM_PACKAGES[@]}")
# Its tests: node (the engine tests under WASI, node's test runner) and headless Chromium through selenium.
WEB_TEST_PACKAGES=(nodejs chromium chromium-driver python3-selenium)
