# The page's vitest suites as ctests: Node runs web/tests/SUITE/vitest.config.ts from web/, with
# the built programs that the suite starts named in its environment.
include_guard(GLOBAL)
find_program(NODE_EXECUTABLE node)

# ruvo_add_page_test(name suite TIMEOUT seconds [PROCESSORS n] ENVIRONMENT VAR=value...)
function(ruvo_add_page_test name suite)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "TIMEOUT;PROCESSORS" "ENVIRONMENT")
  if(NOT NODE_EXECUTABLE)
    message(STATUS "node not found: the ${name} test is not registered")
    return()
  endif()
  add_test(NAME ${name}
    COMMAND ${NODE_EXECUTABLE} node_modules/vitest/vitest.mjs run --config tests/${suite}/vitest.config.ts
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/web)
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${arg_ENVIRONMENT}" TIMEOUT ${arg_TIMEOUT} LABELS page)
  if(arg_PROCESSORS)
    set_tests_properties(${name} PROPERTIES PROCESSORS ${arg_PROCESSORS})
  endif()
endfunction()
