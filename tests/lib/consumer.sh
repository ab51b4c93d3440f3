#!/bin/bash
# The installed library as another program gets it: `cmake --install` of TREE into a fresh prefix under
# WORK, then lib_consumer.c built against that prefix only, through pkg-config (shared library) and
# through find_package (tests/lib/cmake_consumer: shared and static), each run on STREAM; the C example of
# README's section "Using the engine from C and Python" built the way it says; and, when the tree has it,
# the installed Python module imported from the prefix.
#   consumer.sh TREE STREAM WORK README
set -u
here=$(cd "$(dirname "$0")" && pwd)
tree=$1 stream=$2 work=$3 readme=$4

fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
cmake --install "$tree" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install"; }
pc=$(find "$prefix" -name mdctscope.pc)
[ -n "$pc" ] || fail "no mdctscope.pc under $prefix"
libdir=$(dirname "$(dirname "$pc")")
# Nothing of the build tree or the sources may be needed: only the prefix's header and library.
headers=$(cd "$prefix/include" && find . -type f | sort | tr '\n' ' ')
[ "$headers" = "./mdctscope/mdctscope.h " ] || fail "installed headers: $headers (only mdctscope/mdctscope.h belongs there)"

export PKG_CONFIG_PATH=$libdir/pkgconfig
echo "pkg-config: $(pkg-config --modversion mdctscope), $(pkg-config --cflags --libs mdctscope)"
# shellcheck disable=SC2046
cc -std=c11 -Wall -Wextra -Werror -o "$work/pc_consumer" "$here/lib_consumer.c" $(pkg-config --cflags --libs mdctscope) \
    || fail "lib_consumer.c does not build through pkg-config"
LD_LIBRARY_PATH=$libdir ldd "$work/pc_consumer" | grep -q "$libdir/libmdctscope.so.0" || fail "pc_consumer does not load the installed library"
LD_LIBRARY_PATH=$libdir "$work/pc_consumer" "$stream" || fail "through pkg-config"

cmake -S "$here/cmake_consumer" -B "$work/cmake" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >"$work/cmake.log" \
    || { cat "$work/cmake.log"; fail "find_package(mdctscope)"; }
cmake --build "$work/cmake" >>"$work/cmake.log" || { cat "$work/cmake.log"; fail "the find_package consumer does not build"; }
"$work/cmake/consumer_shared" "$stream" || fail "find_package, shared library"
"$work/cmake/consumer_static" "$stream" || fail "find_package, static library"
! ldd "$work/cmake/consumer_static" | grep -q libmdctscope || fail "consumer_static loads a shared libmdctscope"

# The README's C example, built as the README says.
awk '/^## Using the engine from C and Python/ {on = 1; next} on && /^## / {exit}
     on && /^```c$/ {code = 1; next} code && /^```$/ {exit} code {print}' "$readme" >"$work/example.c"
[ -s "$work/example.c" ] || fail "no C example in the README's section"
# shellcheck disable=SC2046
cc -o "$work/example" "$work/example.c" $(pkg-config --cflags --libs mdctscope) || fail "the README's C example does not build"
output=$(LD_LIBRARY_PATH=$libdir "$work/example") || fail "the README's C example fails"
echo "README example: $output"
[[ $output == *" path: 32 -58 19 19" ]] || fail "the README's C example prints '$output'"

modules=("$prefix"/lib/python3/dist-packages/mdctscope.*.so)
if [ -f "${modules[0]}" ]; then
    where=$(cd "$work" && PYTHONPATH=$prefix/lib/python3/dist-packages /usr/bin/python3 -c \
        'import mdctscope, numpy; e = mdctscope.Engine(); c = e.transform(numpy.zeros((1024, 2), numpy.int16)); assert list(c[0, 0, :4]) == [32, -58, 19, 19]; print(mdctscope.__file__)') \
        || fail "the installed Python module"
    [ "$where" = "${modules[0]}" ] || fail "imported $where, not the installed module"
    echo "Python module: $where"
fi
echo PASS
