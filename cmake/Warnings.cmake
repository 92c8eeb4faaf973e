# Every target of the build warns the same way; CI may make the warnings errors.
option(RUVO_WARNINGS_AS_ERRORS "Treat compiler warnings as errors" OFF)
add_compile_options(-Wall -Wextra)
if(RUVO_WARNINGS_AS_ERRORS)
  add_compile_options(-Werror)
endif()
