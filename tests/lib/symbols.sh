#!/bin/bash
# The libraries' interface: the shared library's SONAME libmdctscope.so.0, and the global symbols that the
# shared and the static library define exactly the functions that mdctscope/mdctscope.h declares (nothing
# of the engine, its path table, the colours or the C++ runtime).
#   symbols.sh SHARED STATIC HEADER
set -u
library=$1 archive=$2 header=$3
fail() { echo "FAIL: $*" >&2; exit 1; }

soname=$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libmdctscope.so.0 ] || fail "SONAME is '$soname'"
declared=$(grep -o 'mdctscope_[a-z_]*(' "$header" | tr -d '(' | sort -u)
exported=$(nm -D --defined-only "$library" | awk '$2 ~ /^[TDBRVW]$/ {sub(/@.*/, "", $3); print $3}' | sort -u)
[ "$declared" = "$exported" ] || fail "exported symbols differ from the header's functions:
$(diff <(echo "$declared") <(echo "$exported"))"
archived=$(nm -g --defined-only "$archive" | awk 'NF == 3 {print $3}' | sort -u)
[ "$declared" = "$archived" ] || fail "the static library's global symbols differ from the header's functions:
$(diff <(echo "$declared") <(echo "$archived"))"
echo "SONAME $soname; $(echo "$exported" | wc -l) symbols exported by each library, those of the header"
echo PASS
