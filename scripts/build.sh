#!/bin/sh
# Builds the trees: build/native (host), build/win32 (mingw-w64 i686, the
# shipped deliverables) and, where this machine cannot run 32-bit x86 code,
# build/win64 (x86_64) whose programs the Windows tests run under wine64
# (the win32 tree then holds only the 32-bit tier of the tests).
# The Windows trees run generators from the native tree, so native comes
# first.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-2}
wine_tree=$("$root/scripts/wine-tree.sh")
# Objects compiled once are taken from ccache's store, also in another clone
# of the tree (paths are hashed relative to the tree's root).
if command -v ccache >/dev/null 2>&1; then
    export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
    export CCACHE_BASEDIR="$root"
    # Objects with debug information hash the build folder too unless told
    # not to: a fresh clone would compile everything again.
    export CCACHE_NOHASHDIR=1
fi

cmake -S "$root" -B "$root/build/native" -G Ninja >/dev/null
cmake --build "$root/build/native" -j "$jobs"

configure_windows() {  # tree triple wine-tests helper-bin
    cmake -S "$root" -B "$root/build/$1" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-$2.cmake" \
        -DSUITE_HOST_BIN="$root/build/native/bin" -DSUITE_WINE_TESTS="$3" -DSUITE_HELPER_BIN="$4" >/dev/null
    cmake --build "$root/build/$1" -j "$jobs"
}
if [ "$wine_tree" = win32 ]; then
    configure_windows win32 i686-w64-mingw32 ON ""
else
    # The 32-bit tier runs in a 64-bit prefix and drives the programs with
    # the win64 tree's native helpers.
    configure_windows win64 x86_64-w64-mingw32 ON ""
    configure_windows win32 i686-w64-mingw32 OFF "$root/build/win64/bin"
fi
