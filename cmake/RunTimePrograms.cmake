# ruvo_runs_programs(target program...): the target starts these programs of the build when it
# runs, so they are built with it. Under Ninja only its link waits for them: its own files compile
# while the programs are still being built, instead of forming the build's last stretch. A target
# of files that are not a program (the fake streaming site) is waited for as a whole; a target not
# defined yet is taken for a program, which $<TARGET_FILE> checks when the build is generated.
function(ruvo_runs_programs target)
  foreach(program IN LISTS ARGN)
    set(type EXECUTABLE)
    if(TARGET ${program})
      get_target_property(type ${program} TYPE)
    endif()
    if(CMAKE_GENERATOR MATCHES "Ninja" AND type STREQUAL "EXECUTABLE")
      set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "$<TARGET_FILE:${program}>")
    else()
      add_dependencies(${target} ${program})
    endif()
  endforeach()
endfunction()
