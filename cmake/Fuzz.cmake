# Fuzz targets: libFuzzer programs built with clang, AddressSanitizer and
# UBSan (clang's "undefined" group includes float-cast-overflow), in the
# native tree only, whatever compiler the tree itself uses.
#
# suite_add_fuzzer(<name> SOURCES ... [INCLUDES ...] [DEFINES ...]
#                  CORPUS <dir> [FINDINGS <dir>] [MAX_LEN n])
#
# builds bin/fuzz/<name> (part of "all", so the test command has it) and adds
# the test fuzz_<name>: the program runs every file of the committed seed
# corpus and of the findings folder once, as regression cases.
# scripts/fuzz.sh runs the programs for real; it reads their corpus and
# findings folders from build/native/fuzz/targets.txt.
#
# Each source is compiled to an object of its own, shared by every fuzzer
# that uses it, with the header dependencies tracked, so a change rebuilds
# only what it touches.

find_program(SUITE_FUZZ_CXX NAMES clang++ clang++-14)
set(SUITE_FUZZ_FLAGS -std=c++20 -g -O1 -fno-omit-frame-pointer
    -fsanitize=fuzzer-no-link,address,undefined,float-cast-overflow -fno-sanitize-recover=all)
set(SUITE_FUZZ_LINK_FLAGS -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
set(SUITE_FUZZ_DIR ${CMAKE_BINARY_DIR}/fuzz)
set(SUITE_FUZZ_LIST ${SUITE_FUZZ_DIR}/targets.txt)
if(SUITE_NATIVE AND SUITE_FUZZ_CXX)
  file(WRITE ${SUITE_FUZZ_LIST} "")
  add_custom_target(fuzzers)
endif()
set(SUITE_FUZZ_LAUNCHER ${CMAKE_CXX_COMPILER_LAUNCHER})
if(NOT SUITE_FUZZ_LAUNCHER AND DEFINED ENV{CMAKE_CXX_COMPILER_LAUNCHER})
  set(SUITE_FUZZ_LAUNCHER $ENV{CMAKE_CXX_COMPILER_LAUNCHER})
endif()

# Object of one source for the fuzz targets; sets <var> to its path.
function(_suite_fuzz_object var source includes defines)
  file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR} ${source})
  string(MAKE_C_IDENTIFIER "${_rel}|${includes}|${defines}" _key)
  string(MD5 _hash "${_key}")
  string(SUBSTRING ${_hash} 0 8 _hash)
  set(_obj ${SUITE_FUZZ_DIR}/obj/${_rel}.${_hash}.o)
  get_property(_done GLOBAL PROPERTY SUITE_FUZZ_OBJ_${_hash}_${_key})
  if(NOT _done)
    set_property(GLOBAL PROPERTY SUITE_FUZZ_OBJ_${_hash}_${_key} ON)
    set(_args)
    foreach(i ${includes})
      list(APPEND _args -I${i})
    endforeach()
    foreach(d ${defines})
      list(APPEND _args -D${d})
    endforeach()
    get_filename_component(_dir ${_obj} DIRECTORY)
    file(MAKE_DIRECTORY ${_dir})
    add_custom_command(OUTPUT ${_obj}
      COMMAND ${SUITE_FUZZ_LAUNCHER} ${SUITE_FUZZ_CXX} ${SUITE_FUZZ_FLAGS} ${_args}
              -MD -MF ${_obj}.d -c ${source} -o ${_obj}
      DEPENDS ${source}
      DEPFILE ${_obj}.d
      COMMENT "fuzz: compiling ${_rel}"
      VERBATIM)
  endif()
  set(${var} ${_obj} PARENT_SCOPE)
endfunction()

function(suite_add_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS;FINDINGS;MAX_LEN" "SOURCES;INCLUDES;DEFINES" ${ARGN})
  if(NOT SUITE_NATIVE OR NOT SUITE_FUZZ_CXX)
    return()
  endif()
  set(_objs)
  foreach(s ${F_SOURCES})
    get_filename_component(_abs ${s} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    _suite_fuzz_object(_o ${_abs} "${F_INCLUDES}" "${F_DEFINES}")
    list(APPEND _objs ${_o})
  endforeach()
  set(_exe ${CMAKE_BINARY_DIR}/bin/fuzz/${name})
  add_custom_command(OUTPUT ${_exe}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/bin/fuzz
    COMMAND ${SUITE_FUZZ_CXX} ${SUITE_FUZZ_LINK_FLAGS} ${_objs} -o ${_exe}
    DEPENDS ${_objs}
    COMMENT "fuzz: linking ${name}"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${_exe})
  add_dependencies(fuzzers ${name})

  get_filename_component(_corpus ${F_CORPUS} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  if(F_FINDINGS)
    get_filename_component(_findings ${F_FINDINGS} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  else()
    set(_findings ${CMAKE_CURRENT_SOURCE_DIR}/findings/${name})
  endif()
  if(NOT F_MAX_LEN)
    set(F_MAX_LEN 4096)
  endif()
  file(APPEND ${SUITE_FUZZ_LIST} "${name} ${_corpus} ${_findings} ${F_MAX_LEN}\n")
  suite_add_script_test(fuzz_${name}
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/fuzz-replay.sh ${_exe} ${_corpus} ${_findings}
    TIMEOUT 120)
endfunction()
