# The Debian 12 packages that each step of the tree needs, written once: tools/run, tools/test,
# tools/package and .ci/run install from here (need_step_packages in tools/common.sh), and README.md
# sums them up for other systems. Names only, no versions: the compiler runtime (sanitizers, libFuzzer)
# comes through libclang-rt-dev, the metapackage that follows Debian's default clang.
#
# packages_for STEP...: prints the packages the steps need, one a line, each once. The steps:
#   run        building the Release program alone (tools/run)
#   packaging  making the Debian package and the Windows zip (tools/package): the default and mingw
#              trees, configured with their tests and benchmarks, and the packaging tools
#   default asan tsan fuzz mingw aarch64 wasm package
#              the stages of tools/test
packages_for() {
    local list
    list=$(step_packages "$@") || return 2
    printf '%s\n' $list | awk '!seen[$0]++'
}

# step_packages STEP...: the packages of the steps as words, with repetitions.
step_packages() {
    local step
    for step in "$@"; do
        case $step in
            run)
                echo cmake ninja-build g++ pkg-config libsdl2-dev libpulse-dev python3 libsndfile1-dev libsoxr-dev libspng-dev libisal-dev zlib1g-dev
                # mdctscope-render --axes: FreeType and the font it draws with
                echo libfreetype-dev fonts-dejavu-core ;;
            # The browser page's WebAssembly tree: clang's wasm32-wasi target, Debian's WASI sysroot, and
            # python3, which embeds the module in the page. The default tree builds one inside itself.
            wasm-tree)
                echo clang-14 lld-14 llvm-14 wasi-libc libc++-14-dev-wasm32 libclang-rt-14-dev-wasm32 python3 ;;
            # Configuring a host tree with its tests and benchmarks (what CMake requires to configure).
            host-tree)
                step_packages run wasm-tree
                echo googletest libgtest-dev libgmock-dev libbenchmark-dev libx11-dev clang-format \
                    pybind11-dev python3-dev ;;
            # The tests of a host tree: the references, the display and sound servers, the fixtures' tools.
            host-tests)
                step_packages host-tree
                echo gcc python3 git libfftw3-dev libavutil-dev libkissfft-dev \
                    xvfb xauth xdotool imagemagick x11-utils openbox wmctrl dbus \
                    pulseaudio pulseaudio-utils pipewire pipewire-bin pipewire-pulse wireplumber sox ffmpeg flac python3-numpy \
                    g++-s390x-linux-gnu python3-pytest
                # The renderer's PNG and the engine's choice of path on other x86-64 processors: their
                # programs under qemu's emulator.
                echo qemu-user ;;
            asan | tsan)
                step_packages host-tests ;;
            # The default stage's check of the stages configures every stage's tree: their compilers too.
            default)
                step_packages host-tests
                echo clang libclang-rt-dev g++-mingw-w64-x86-64 g++-aarch64-linux-gnu ;;
            fuzz)
                step_packages default
                echo clang libclang-rt-dev ;;
            # The Windows tree builds its scenarios' tools in a host tree and runs them in Xvfb with PulseAudio.
            mingw)
                step_packages default
                echo g++-mingw-w64-x86-64 wine wine64 ;;
            aarch64)
                echo cmake ninja-build googletest g++-aarch64-linux-gnu qemu-user ;;
            # The engine tests under node's WASI and the page in headless Chromium through selenium; the
            # file view's reference is the default tree's mdctscope-render.
            wasm)
                step_packages host-tree
                echo nodejs chromium chromium-driver python3-selenium ;;
            packaging)
                step_packages host-tree
                echo g++-mingw-w64-x86-64 dpkg-dev file lintian desktop-file-utils appstream zip unzip man-db ;;
            # tools/package, then the installed program through the key test in Xvfb and the zip's under Wine.
            package)
                step_packages packaging mingw ;;
            *)
                echo "unknown step for the package list: $step" >&2
                return 2 ;;
        esac
    done
}
