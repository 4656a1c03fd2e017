#!/usr/bin/env bash
# Installs the build into a prefix of its own and uses it as a program
# outside the source tree would:
#   1. zephc/Zephc.h compiles with the installed include folder alone on
#      the include path (pkg-config's zephc), includes no other installed
#      header, and a program over it links with libzephc alone and runs;
#   2. zephc/TopicType.h (a program's own topic type, examples/ExampleMessage.cpp)
#      compiles with the installed include folder alone and opens no header
#      of the core's folder;
#   3. examples/ configures and builds against the installed CMake package
#      (find_package(zeph)), together with the program of docs/api.md;
#   4. zephc_pub and zephc_sub so built run against each other
#      (examples/pubsub_test.sh), and the docs program runs to its end.
#   install_test.sh BUILD_DIR SOURCE_DIR CXX
# The work folder is a fixed one in the build folder, so that the
# compiler cache serves the examples' compiles from one run to the next.
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
cxx=$3
work=$build/install_test
prefix=$work/prefix
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
domain=${ZEPH_TEST_DOMAIN:-$(( 100 + $$ % 100 ))}
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR=$source CCACHE_NOHASHDIR=1 CCACHE_COMPILERCHECK=content
  launcher=(ccache)
fi

step() { echo "== $*"; }

step "install into $prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log"
for f in lib/libzephc.so lib/libzephcore.so lib/cmake/zeph/zephConfig.cmake lib/cmake/zeph/zephConfigVersion.cmake \
         lib/pkgconfig/zephc.pc lib/pkgconfig/zephcore.pc include/zeph/zephc/Zephc.h; do
  [ -e "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
version=$(sed -n 's/^project(zeph VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")
[ -e "$prefix/lib/libzephc.so.$version" ] || { echo "no libzephc.so.$version"; exit 1; }
if find "$prefix/include" -name '*_impl.h' | grep -q .; then
  echo "internal headers installed:"; find "$prefix/include" -name '*_impl.h'; exit 1
fi

step "zephc/Zephc.h alone, a program linked with libzephc alone"
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
[ "$(pkg-config --modversion zephc)" = "$version" ] || { echo "pkg-config names another version"; exit 1; }
cflags=$(pkg-config --cflags zephc)
libs=$(pkg-config --libs zephc)
cat >"$work/alone.cpp" <<'PROGRAM'
#include <stdio.h>

#include <zephc/Zephc.h>

int main()
{
    const zephc::WellKnownPorts ports = zephc::wellKnownPorts(0, 0);
    printf("user unicast port %u\n", ports.userUnicast);
    return ports.userUnicast == 7411 ? 0 : 1;
}
PROGRAM
# -H lists every header the compile opens: of the installed ones, Zephc.h alone.
"$cxx" -std=c++20 -Wall -Wextra -Werror $cflags -H -fsyntax-only "$work/alone.cpp" 2>"$work/alone.headers"
if grep -F "$prefix" "$work/alone.headers" | grep -v '/include/zeph/zephc/Zephc.h$' | grep -q .; then
  echo "zephc/Zephc.h includes other installed headers:"; grep -F "$prefix" "$work/alone.headers"; exit 1
fi
"$cxx" -std=c++20 -Wall -Wextra -Werror $cflags "$work/alone.cpp" -o "$work/alone" $libs -Wl,-rpath,"$prefix/lib"
"$work/alone"

step "a topic type declared with zephc/TopicType.h, with the installed include folder alone"
"$cxx" -std=c++20 -Wall -Wextra -Werror -I"$prefix/include/zeph" -I"$source/examples" -H -c \
  "$source/examples/ExampleMessage.cpp" -o "$work/ExampleMessage.o" 2>"$work/type.headers"
if grep -F "$prefix/include/zeph/core/" "$work/type.headers" | grep -q .; then
  echo "zephc/TopicType.h needs the core's include folder:"; grep -F "$prefix/include/zeph/core/" "$work/type.headers"
  exit 1
fi

step "examples/ against the installed package"
# The program of docs/api.md: the C++ block under its heading "A complete program".
awk '/^## A complete program/ {on = 1} on && /^```cpp/ {code = 1; next} code && /^```/ {exit} code' \
  "$source/docs/api.md" >"$work/api_program.cpp"
[ -s "$work/api_program.cpp" ] || { echo "no program in docs/api.md"; exit 1; }
cmake -S "$source/examples" -B "$work/examples" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_COMPILER="$cxx" ${launcher:+-DCMAKE_CXX_COMPILER_LAUNCHER=${launcher[0]}} \
  -DZEPH_EXAMPLES_PROGRAMS="$work/api_program.cpp" >"$work/configure.log" || { cat "$work/configure.log"; exit 1; }
cmake --build "$work/examples" -j 3 >"$work/build.log" || { cat "$work/build.log"; exit 1; }

step "zephc_pub and zephc_sub of the installed package"
bash "$source/examples/pubsub_test.sh" "$work/examples/zephc_pub" "$work/examples/zephc_sub"

step "the program of docs/api.md"
"$work/examples/api_program" "$domain" >"$work/api_program.txt" 2>&1 || { cat "$work/api_program.txt"; exit 1; }
cat "$work/api_program.txt"
[ "$(grep -c '^received ' "$work/api_program.txt")" = 3 ] || { echo "the program did not receive its 3 samples"; exit 1; }
echo "install test passed"
