# Tests of the audio half (WAV and MP3 to ADPCM audio tracks), included by
# convert/tests/CMakeLists.txt. audio_test runs in every tree (under Wine it
# decodes MP3 with the system's codec); audio_ffmpeg_test checks our files
# against ffmpeg, natively.
suite_add_gtest(audio_test SOURCES audio_test.cpp LIBS convert)
if(TARGET audio_test)
  target_compile_definitions(audio_test PRIVATE AUDIO_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")
endif()
if(SUITE_NATIVE)
  find_program(SUITE_FFMPEG ffmpeg)
  if(NOT SUITE_FFMPEG)
    message(WARNING "ffmpeg not found (scripts/setup.sh installs it): audio_ffmpeg_test will fail")
    set(SUITE_FFMPEG /usr/bin/ffmpeg)
  endif()
  suite_add_gtest(audio_ffmpeg_test SOURCES audio_ffmpeg_test.cpp LIBS convert)
  target_compile_definitions(audio_ffmpeg_test PRIVATE FFMPEG_PROGRAM="${SUITE_FFMPEG}")
endif()
if(SUITE_NATIVE)
  suite_add_script_test(audio_cli COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/audio_cli.sh
                        ${CMAKE_CURRENT_SOURCE_DIR}/data/audio_tone.mp3 $<TARGET_FILE:mmf2wav>
                        $<TARGET_FILE:mmfconv>)
endif()
