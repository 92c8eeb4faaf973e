# Unity builds for the larger test executables: their files spend most of their compile time
# instantiating and optimising the same json and GoogleTest templates, which a batch of files
# compiled as one does once. Files that define the same file-local names as another file of
# their target compile on their own.
function(ruvo_unity_tests target)
  if(NOT TARGET ${target})
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "ALONE")
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  if(arg_ALONE)
    set_source_files_properties(${arg_ALONE} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endfunction()

function(ruvo_unity_tests_all)
  set(core "${PROJECT_SOURCE_DIR}/native/core")
  set(rooms "${PROJECT_SOURCE_DIR}/rooms-server")
  ruvo_unity_tests(ruvo_core_tests ALONE "${core}/auth/sign_in_receiver_test.cpp" "${core}/commands/hbo_webview_test.cpp")
  ruvo_unity_tests(ruvo_rooms_tests ALONE "${rooms}/tests/http_session_test.cpp" "${rooms}/tests/rooms_api_test.cpp"
                   "${rooms}/tests/socket_admission_test.cpp")
  ruvo_unity_tests(room_core_test)
  ruvo_unity_tests(room_live_test ALONE "${rooms}/src/room/protocol_conformance_test.cpp")
  ruvo_unity_tests(ruvo_shell_tests)
  ruvo_unity_tests(ruvo_rooms_e2e_tests)
  ruvo_unity_tests(ruvo_streaming_e2e_tests)
endfunction()
