#!/bin/sh
# Runs clang-tidy with the tree's .clang-tidy (names, functions over 60
# lines) over the product sources: the portable ones and the native
# programs as the native tree compiles them, the Windows-only ones as the
# Windows tree does (clang pointed at mingw-w64's C++ headers). Tests, fuzz
# targets and benchmarks are left out. Needs configured trees
# (scripts/build.sh, or cmake alone); prints clang-tidy's warnings.
# Usage: scripts/tidy.sh [grep -E pattern of paths, default: all]
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
filter=${1:-.}
jobs=${JOBS:-2}
wine_tree=$("$root/scripts/wine-tree.sh")
case $wine_tree in
    win64) triple=x86_64-w64-mingw32 ;;
    *) triple=i686-w64-mingw32 ;;
esac

# The sources of a tree's compile_commands.json, one a line.
sources() {
    python3 -c 'import json, sys
for e in json.load(open(sys.argv[1])):
    print(e["file"])' "$root/build/$1/compile_commands.json" |
        grep "^$root/.*\.\(c\|cpp\)$" | grep -Ev "/(tests|fuzz|bench|_googletest)/|^$root/build/" |
        grep -E -- "$filter" | sort -u
}

native=$(sources native)
windows=$(sources "$wine_tree" | grep -vxF "$native" || true)

# The C++ headers of the compiler the Windows tree builds with (the posix
# thread model's, where both are installed: std::thread needs them).
gxx=$(command -v $triple-g++-posix || command -v $triple-g++)
gxx_version=$($gxx -dumpversion)
cxx=
for dir in "$gxx_version-posix" "$gxx_version" "$gxx_version-win32"; do
    [ -d "/usr/lib/gcc/$triple/$dir/include/c++" ] && { cxx=/usr/lib/gcc/$triple/$dir/include/c++; break; }
done

[ -z "$native" ] || printf '%s\n' $native |
    xargs -P "$jobs" -n 4 clang-tidy --quiet -p "$root/build/native" 2>/dev/null
[ -z "$windows" ] || printf '%s\n' $windows |
    xargs -P "$jobs" -n 4 clang-tidy --quiet -p "$root/build/$wine_tree" \
        --extra-arg=-nostdinc++ --extra-arg=-isystem"$cxx" \
        --extra-arg=-isystem"$cxx/$triple" --extra-arg=-isystem"$cxx/backward" 2>/dev/null
