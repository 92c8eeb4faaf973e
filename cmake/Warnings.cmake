# Every target of the build warns the same way; CI may make the warnings errors.
option(RUVO_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)
add_compile_options(-Wall -Wextra)
# GCC 12 reports out-of-bounds copies inside std::string's own code at -O2 that are not there
# (std::string(view) + "text"); the sanitizer build checks bounds for real.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION MATCHES "^12\\.")
  add_compile_options(-Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
endif()
if(RUVO_WARNINGS_AS_ERRORS)
  add_compile_options(-Werror)
endif()
