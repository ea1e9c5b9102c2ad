#!/bin/sh
# Compiles each header on its own.  compile-alone.sh COMPILER SOURCE_ROOT HEADER...
compiler=$1
root=$2
shift 2
for header in "$@"; do
  printf '#include "%s"\n' "$header" | "$compiler" -std=c++20 -I"$root" -fsyntax-only -x c++ - ||
    { echo "does not compile alone: $header"; exit 1; }
done
echo "$# headers compile alone"
