# ruvo_install_configured(TEMPLATE DESTINATION [RENAME name]): installs a file made from TEMPLATE
# at install time, so that the paths written into it are where `cmake --install --prefix P` puts
# the files, not the prefix the build was configured with. The template may use @RUVO_BINDIR@
# (the programs' folder) and @RUVO_SYSCONFDIR@ (the configuration folder: /etc for the prefix
# /usr, P/etc otherwise), both absolute.
include(GNUInstallDirs)

function(ruvo_install_configured template destination)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "RENAME" "")
  get_filename_component(name "${template}" NAME_WLE)
  if(arg_RENAME)
    set(name "${arg_RENAME}")
  endif()
  set(made "${CMAKE_CURRENT_BINARY_DIR}/installed/${name}")
  install(CODE "
    set(RUVO_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
    if(NOT IS_ABSOLUTE \"\${RUVO_BINDIR}\")
      set(RUVO_BINDIR \"\${CMAKE_INSTALL_PREFIX}/\${RUVO_BINDIR}\")
    endif()
    set(RUVO_SYSCONFDIR \"${CMAKE_INSTALL_SYSCONFDIR}\")
    if(IS_ABSOLUTE \"\${RUVO_SYSCONFDIR}\")
    elseif(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
      set(RUVO_SYSCONFDIR \"/\${RUVO_SYSCONFDIR}\")
    else()
      set(RUVO_SYSCONFDIR \"\${CMAKE_INSTALL_PREFIX}/\${RUVO_SYSCONFDIR}\")
    endif()
    configure_file(\"${template}\" \"${made}\" @ONLY)
  ")
  install(FILES "${made}" DESTINATION "${destination}")
endfunction()
