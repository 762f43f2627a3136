# Build conventions shared by every folder of the suite.
#
# Two trees are built from this one source tree:
#   native - host g++: the portable core with its tests, phonesim, the
#            firmware generator, the renderer and the POSIX download tool;
#   win32  - i686-w64-mingw32: melodies.exe, flasher.dll, download.exe,
#            ma3syn.dll as shipped, and their tests for Wine;
#   win64  - x86_64-w64-mingw32: the same sources and tests, run under
#            wine64 where the machine cannot execute 32-bit x86 code (no
#            wine32 then). scripts/test.sh picks the tree that can run.
#            The win32 tree then builds only the 32-bit tier (tests/tier32),
#            a few end-to-end cases of the shipped files run through an
#            emulator (SUITE_WINE_TESTS off).
# SUITE_WIN32 is set in both Windows trees. They run generators of the
# native tree; SUITE_HOST_BIN names the native tree's bin folder.

if(WIN32)
  set(SUITE_WIN32 ON)
  set(SUITE_NATIVE OFF)
else()
  set(SUITE_WIN32 OFF)
  set(SUITE_NATIVE ON)
endif()

add_compile_options(-Wall -Wextra)
if(SUITE_WIN32)
  # Windows 7 API level, ANSI entry points, no min/max macros.
  add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601 NOMINMAX WIN32_LEAN_AND_MEAN)
endif()

option(SUITE_SANITIZE "Build the native tree with AddressSanitizer and UBSan" ON)
if(SUITE_NATIVE AND SUITE_SANITIZE)
  # GCC's "undefined" group leaves out float-cast-overflow (a float outside
  # the range of the integer it is converted to), so it is named; clang
  # includes it. Every finding stops the program, so a test fails on it
  # instead of printing a line nobody reads.
  set(_sanitizers address,undefined,float-cast-overflow)
  add_compile_options(-fsanitize=${_sanitizers} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${_sanitizers} -fno-sanitize-recover=all)
endif()

# Windows trees: whether their test programs are built and run under Wine
# (off in a tree this machine cannot execute natively; its 32-bit tier is
# built all the same).
option(SUITE_WINE_TESTS "Build and run the Windows test programs of this tree" ON)
# Where helper programs that drive the tier's programs from outside (probe.exe)
# come from: this tree's bin folder, or a tree whose programs run natively.
set(SUITE_HELPER_BIN "" CACHE PATH "bin folder of the helper programs of the 32-bit tier (default: this tree's)")

set(SUITE_RESULTS_DIR ${CMAKE_BINARY_DIR}/test-results)
file(MAKE_DIRECTORY ${SUITE_RESULTS_DIR})

# GoogleTest, built from Debian's source package for both trees.
set(SUITE_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source tree")
if(BUILD_TESTING OR NOT DEFINED BUILD_TESTING)
  enable_testing()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  if(SUITE_WIN32)
    set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  endif()
  # GoogleTest is not ours to lint or sanitise.
  add_subdirectory(${SUITE_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/_googletest EXCLUDE_FROM_ALL)
endif()

# ---------------------------------------------------------------- host tools
set(SUITE_HOST_BIN "" CACHE PATH "bin folder of the native tree (win32 tree only)")

# suite_host_tool(<var> <target>): command that runs a native generator.
function(suite_host_tool var target)
  if(SUITE_NATIVE)
    set(${var} $<TARGET_FILE:${target}> PARENT_SCOPE)
  else()
    if(NOT SUITE_HOST_BIN)
      message(FATAL_ERROR "The win32 tree needs -DSUITE_HOST_BIN=<native tree>/bin")
    endif()
    set(${var} ${SUITE_HOST_BIN}/${target} PARENT_SCOPE)
  endif()
endfunction()

# The one way a test starts a native serial peer (phonesim, ptypeer) that
# publishes a pseudo-terminal: tests/harness/phonerun.py. As the WRAPPER of
# a test: ${SUITE_PHONERUN} --link <link> -- <peer command ...>, the test's
# command line following after "--".
find_package(Python3 COMPONENTS Interpreter REQUIRED)
set(SUITE_PHONERUN ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/harness/phonerun.py)

# Generated stand-in firmware data (firmware/): dumps, sector images, patch
# files, demo melodies. Always made by the native tree.
if(SUITE_NATIVE)
  set(SUITE_FIRMWARE_DIR ${CMAKE_BINARY_DIR}/firmware/out)
else()
  get_filename_component(SUITE_FIRMWARE_DIR ${SUITE_HOST_BIN}/../firmware/out ABSOLUTE)
endif()

# Real SMAF files made outside this project, for the tests of everything
# that reads SMAF (MIT licence, beside them).
set(SUITE_SAMPLES_DIR ${PROJECT_SOURCE_DIR}/tests/samples/smaf)

# ---------------------------------------------------------------- Wine
if(SUITE_WIN32)
  set(SUITE_WINE_DIR ${CMAKE_BINARY_DIR}/wine)
  set(SUITE_WINEPREFIX ${SUITE_WINE_DIR}/prefix)
  set(SUITE_PORTS_DIR ${SUITE_WINE_DIR}/ports)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8 OR NOT SUITE_WINE_TESTS)
    # 64-bit programs; or the 32-bit tier on a machine that runs 32-bit code
    # only through an emulator: a 64-bit (WoW64) prefix, whose own processes
    # (desktop, services, wineserver) and helper programs from the win64 tree
    # run natively, while the shipped 32-bit programs go through wine32's
    # loader as on 64-bit Windows.
    set(SUITE_WINEARCH win64)
    set(SUITE_WINELOADER /usr/lib/wine/wine64)
    set(SUITE_WINESERVER /usr/lib/wine/wineserver64)
  else()
    set(SUITE_WINEARCH win32)
    set(SUITE_WINELOADER /usr/lib/wine/wine)
    set(SUITE_WINESERVER /usr/lib/wine/wineserver32)
  endif()
  # The prefix runs 32-bit programs (its set-up checks that they start).
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(SUITE_WINE_FOR_32BIT ON)
  else()
    set(SUITE_WINE_FOR_32BIT OFF)
  endif()
  file(MAKE_DIRECTORY ${SUITE_PORTS_DIR})
  foreach(script env run com setup)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/wine-${script}.sh.in
                   ${SUITE_WINE_DIR}/${script} @ONLY
                   FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endforeach()
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SUITE_WINE_DIR}/run)
  set(SUITE_EMULATOR ${SUITE_WINE_DIR}/run)
else()
  set(SUITE_EMULATOR "")
endif()

# Path a Wine COM port n is mapped to; a simulated phone links its
# pseudo-terminal there.
function(suite_port_path var n)
  set(${var} ${SUITE_PORTS_DIR}/com${n} PARENT_SCOPE)
endfunction()

# ---------------------------------------------------------------- tests
# suite_add_gtest(<name> SOURCES ... [LIBS ...] [ARGS ...]
#                 [WRAPPER cmd ...] [RESOURCE_LOCK ...] [TIMEOUT s] [RUN_SERIAL])
#
# One test program, run by CTest as one test; its cases are counted from the
# XML report it writes into the tree's test-results folder. WRAPPER runs the
# program through a command (a script that starts a simulated phone, say); the
# wrapper gets the program's command line after "--".
function(suite_add_gtest name)
  cmake_parse_arguments(T "RUN_SERIAL" "TIMEOUT" "SOURCES;LIBS;ARGS;WRAPPER;RESOURCE_LOCK;DEPENDS" ${ARGN})
  if(SUITE_WIN32 AND NOT SUITE_WINE_TESTS)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  if(SUITE_WIN32)
    # Under Wine the report path is a Windows one: drive Z: is the Unix root.
    string(REPLACE "/" "\\" _win_results "Z:${SUITE_RESULTS_DIR}/${name}.xml")
    set(xml "--gtest_output=xml:${_win_results}")
  else()
    set(xml --gtest_output=xml:${SUITE_RESULTS_DIR}/${name}.xml)
  endif()
  if(T_WRAPPER)
    add_test(NAME ${name}
             COMMAND ${T_WRAPPER} -- ${SUITE_EMULATOR} $<TARGET_FILE:${name}> ${xml} ${T_ARGS}
             WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  else()
    add_test(NAME ${name} COMMAND ${name} ${xml} ${T_ARGS}
             WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  endif()
  _suite_test_properties(${name} "${T_TIMEOUT}" "${T_RESOURCE_LOCK}" "${T_RUN_SERIAL}")
endfunction()

# suite_add_script_test(<name> COMMAND ... [RESOURCE_LOCK ...] [TIMEOUT s])
# A test that is not a GoogleTest program (a shell script, say). It counts as
# one case unless it writes its own JUnit-style XML report named <name>.xml
# into $SUITE_RESULTS_DIR (passed in the environment).
function(suite_add_script_test name)
  cmake_parse_arguments(T "RUN_SERIAL" "TIMEOUT" "COMMAND;RESOURCE_LOCK" ${ARGN})
  add_test(NAME ${name} COMMAND ${T_COMMAND} WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "SUITE_RESULTS_DIR=${SUITE_RESULTS_DIR}")
  _suite_test_properties(${name} "${T_TIMEOUT}" "${T_RESOURCE_LOCK}" "${T_RUN_SERIAL}")
endfunction()

# The properties both kinds of test take: a timeout (300 s unless given), a
# resource lock, running alone.
function(_suite_test_properties name timeout lock serial)
  if(NOT timeout)
    set(timeout 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout})
  if(lock)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${lock}")
  endif()
  if(serial)
    set_tests_properties(${name} PROPERTIES RUN_SERIAL ON)
  endif()
endfunction()
include(${CMAKE_CURRENT_LIST_DIR}/Fuzz.cmake)
