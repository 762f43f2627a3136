# flasher.dll end to end under Wine: its exports, resources and
# download-tool staging, the wait for the phone against a silent peer, and
# whole runs and faults against the simulated phone.
if(NOT SUITE_WIN32 OR NOT SUITE_WINE_TESTS)
  return()
endif()

set(_here ${CMAKE_CURRENT_SOURCE_DIR})
# The reports go where the test summary counts their cases; under Wine the
# path is a Windows one (drive Z: is the Unix root).
function(flasher_report var name)
  string(REPLACE "/" "\\" path "Z:${SUITE_RESULTS_DIR}/${name}.xml")
  set(${var} "--gtest_output=xml:${path}" PARENT_SCOPE)
endfunction()

# Runs without a peer: arguments, resources, a port that leads nowhere (COM7)
# and download-tool staging.
suite_add_gtest(flasher_dll_test SOURCES flasher_dll_test.cpp observer.cpp
                LIBS flasher winshot wine_helpers DEPENDS flasher download
                ARGS --gtest_filter=Arguments.*:Resources.*:BuiltIn.*:ToolMode.*:LoaderBeside.*
                RESOURCE_LOCK com7)
set_tests_properties(flasher_dll_test PROPERTIES ENVIRONMENT "FLASHER_TEST_LOADER=${FLASHER_LOADER_FILE}")

# flasher_dll_case(<name> <com> <filter> WRAPPER cmd ... [ENV ...] [TIMEOUT s]):
# the cases of the same program that <filter> picks, started by the wrapper
# (which puts the far end on COM<com> first), alone on that port.
function(flasher_dll_case name com filter)
  cmake_parse_arguments(C "" "TIMEOUT" "ENV;WRAPPER" ${ARGN})
  flasher_report(xml ${name})
  add_test(NAME ${name}
           COMMAND ${C_WRAPPER} --
                   ${SUITE_EMULATOR} $<TARGET_FILE:flasher_dll_test> ${xml}
                   --gtest_filter=${filter}
           WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  if(NOT C_TIMEOUT)
    set(C_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${C_TIMEOUT} RESOURCE_LOCK com${com}
                       ENVIRONMENT "FLASHER_TEST_COM=${com};${C_ENV}")
endfunction()

# flasher_scenario(<name> <com> <filter> ENV ... PEER ...): beside a native
# peer on COM<com>, started by phonerun.py.
function(flasher_scenario name com filter)
  cmake_parse_arguments(S "" "TIMEOUT" "ENV;PEER" ${ARGN})
  suite_port_path(link ${com})
  list(TRANSFORM S_PEER REPLACE "@LINK@" ${link})
  flasher_dll_case(${name} ${com} ${filter} WRAPPER ${SUITE_PHONERUN} --link ${link} -- ${S_PEER} ENV ${S_ENV} TIMEOUT ${S_TIMEOUT})
endfunction()

suite_host_tool(_ptypeer ptypeer)
flasher_scenario(flasher_wait_test 4 WaitForPhone.* PEER ${_ptypeer} @LINK@)

# Whole runs against the simulated phone on COM3, starting from a stock
# flash image.
if(EXISTS ${PROJECT_SOURCE_DIR}/phonesim/CMakeLists.txt)
  suite_host_tool(_phonesim phonesim)
  suite_port_path(_com3 3)
  set(_stock ${SUITE_FIRMWARE_DIR}/dump-C100XEDB2.bin)
  # flasher_phone(<name> <filter> [ENV ...] [FAULTS phonesim options ...])
  function(flasher_phone name filter)
    cmake_parse_arguments(P "" "TIMEOUT" "ENV;FAULTS" ${ARGN})
    flasher_dll_case(${name} 3 ${filter}
                     WRAPPER ${_here}/with-phone.sh ${_stock} ${CMAKE_CURRENT_BINARY_DIR}/${name} ${_com3}
                             ${_phonesim} ${P_FAULTS}
                     ENV ${P_ENV} TIMEOUT ${P_TIMEOUT})
  endfunction()

  flasher_phone(flasher_phone_slow_en Phone.ThreeFilesBuiltIn ENV FLASHER_TEST_FAST=0 FLASHER_TEST_ENGLISH=1)
  flasher_phone(flasher_phone_fast_ru Phone.ThreeFilesBuiltIn ENV FLASHER_TEST_FAST=1 FLASHER_TEST_ENGLISH=0)
  flasher_phone(flasher_phone_edges Phone.EdgeSizesBuiltIn ENV FLASHER_TEST_FAST=1)
  flasher_phone(flasher_phone_fewer_calls Phone.FewerCallsThanAnnounced* ENV FLASHER_TEST_FAST=0)
  # "Done!" stays on screen after the last FlashFile has returned.
  flasher_phone(flasher_phone_next_run Phone.NextRunWhileDoneIsStillShown ENV FLASHER_TEST_FAST=1)
  flasher_phone(flasher_phone_unload Phone.UnloadWhileDoneIsStillShown ENV FLASHER_TEST_FAST=0)
  # A valid 1000k_cs0.s37 beside the program is the one the phone is sent.
  flasher_phone(flasher_phone_loader_beside Phone.LoaderBesideTheProgram
                ENV FLASHER_TEST_FAST=0 "FLASHER_TEST_LOADER=${FLASHER_LOADER_FILE}")
  flasher_phone(flasher_tool_slow Phone.ThreeFilesThroughTheDownloadTool ENV FLASHER_TEST_FAST=0)
  flasher_phone(flasher_tool_fast Phone.ThreeFilesThroughTheDownloadTool ENV FLASHER_TEST_FAST=1)
  # Erase within its bound, however slow, still succeeds.
  flasher_phone(flasher_phone_slow_erase Phone.ThreeFilesBuiltIn ENV FLASHER_TEST_FAST=1
                FAULTS --fault slow-erase=2500)
  # The phone's replies in pieces 16 ms apart, as a USB serial adapter hands them over.
  flasher_phone(flasher_phone_split16 Phone.ThreeFilesBuiltIn ENV FLASHER_TEST_FAST=1
                FAULTS --fault split=16)

  # Faults: each ends the run with its status text. Commands are counted
  # from 1 across boot ROM and loader: AT, AT**3, AT, AT##V, then per file
  # L, S, E, B (at 115200 bit/s).
  set(_noanswer "FLASHER_TEST_STATUS=No answer from the phone!")
  set(_wrong "FLASHER_TEST_STATUS=Wrong answer from the phone!")
  set(_refused "FLASHER_TEST_STATUS=The phone refused!")
  flasher_phone(flasher_fault_silent_loader Phone.FaultEndsTheRun ENV ${_noanswer} FAULTS --fault silent=2)
  flasher_phone(flasher_fault_silent_address Phone.FaultEndsTheRun ENV ${_noanswer} FAULTS --fault silent=8)
  flasher_phone(flasher_fault_silent_erase Phone.FaultEndsTheRun ENV ${_noanswer} FAULTS --fault silent=10)
  flasher_phone(flasher_fault_garbage Phone.FaultEndsTheRun ENV ${_wrong} FAULTS --fault garbage=9)
  flasher_phone(flasher_fault_erase_error Phone.FaultEndsTheRun ENV ${_refused} FAULTS --fault "error=AT##E")
  flasher_phone(flasher_fault_size_error Phone.FaultEndsTheRun ENV ${_refused} FAULTS --fault "error=AT##S")
  # A byte lost in the data: the phone waits for the rest of its block, so
  # the next "NEXT" never comes; after 5 s the phone refuses the block with
  # ERROR, at about the moment the library stops waiting.
  flasher_phone(flasher_fault_lost_byte Phone.FaultEndsTheRun
                ENV "FLASHER_TEST_STATUS=No answer from the phone!|The phone refused!"
                FAULTS --fault drop=80000)

  # How runs end (FlashOutcome): each of the phone's faults at both speeds
  # in both modes, and the check before any erase. One program runs the
  # table; phone_director.py gives each case a fresh phone on COM3.
  find_package(Python3 COMPONENTS Interpreter REQUIRED)
  flasher_dll_case(flasher_outcome_table 3 Outcome.*
                   WRAPPER ${Python3_EXECUTABLE} ${_here}/phone_director.py --phonesim ${_phonesim} --stock ${_stock}
                           --work ${CMAKE_CURRENT_BINARY_DIR}/flasher_outcome_table --link ${_com3} --timeout 880
                   TIMEOUT 900)
endif()
