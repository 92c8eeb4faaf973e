# Precompiled headers: the heavy libraries are parsed once per target instead of once per file.
# Each target gets its own, since the compile flags of its files must match the header's.
set(ruvo_pch_json <nlohmann/json.hpp>)
set(ruvo_pch_beast <boost/asio/io_context.hpp> <boost/asio/strand.hpp> <boost/beast/core.hpp> <boost/beast/http.hpp> <boost/beast/websocket.hpp>)
set(ruvo_pch_gtest <gtest/gtest.h>)

# ruvo_precompile(target json|beast|gtest...): a target that is not built here is skipped.
function(ruvo_precompile target)
  if(NOT TARGET ${target})
    return()
  endif()
  set(headers "")
  # C++ headers for C++ files only: a target may hold a generated C file too.
  foreach(kind IN LISTS ARGN)
    foreach(header IN LISTS ruvo_pch_${kind})
      string(REPLACE ">" "$<ANGLE-R>" header "${header}")
      list(APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:${header}>")
    endforeach()
  endforeach()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# The targets with more than a couple of files that include these libraries.
function(ruvo_precompile_all)
  ruvo_precompile(ruvo_core json)
  ruvo_precompile(ruvo_core_tests json gtest)
  ruvo_precompile(ruvo_shell json)
  ruvo_precompile(ruvo_shell_tests json gtest)
  ruvo_precompile(ruvo_room_core json)
  ruvo_precompile(room_core_test json gtest)
  ruvo_precompile(ruvo_rooms_server beast json)
  ruvo_precompile(ruvo_room_live beast json)
  ruvo_precompile(ruvo_room_test_support beast json gtest)
  ruvo_precompile(room_live_test beast json gtest)
  ruvo_precompile(ruvo_rooms_tests beast json gtest)
endfunction()
