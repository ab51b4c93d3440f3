#!/bin/bash
# The shared library's interface: SONAME libmdctscope.so.0, and its exported symbols exactly the functions
# that mdctscope/mdctscope.h declares (nothing of the engine, the colour row or the C++ runtime).
#   symbols.sh LIBRARY HEADER
set -u
library=$1 header=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

soname=$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libmdctscope.so.0 ] || fail "SONAME is '$soname'"
declared=$(grep -o 'mdctscope_[a-z_]*(' "$header" | tr -d '(' | sort -u)
exported=$(nm -D --defined-only "$library" | awk '$2 ~ /^[TDBRVW]$/ {sub(/@.*/, "", $3); print $3}' | sort -u)
[ "$declared" = "$exported" ] || fail "exported symbols differ from the header's functions:
$(diff <(echo "$declared") <(echo "$exported"))"
echo "SONAME $soname; $(echo "$exported" | wc -l) symbols exported, those of the header"
echo PASS
