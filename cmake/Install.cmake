# Install rules in the usual Linux layout, included once every program target
# is known:
#   bin/                         morvane, trelkin, trelkin-cli
#   share/morvane/               pictures/, images/, langconfig/ (assets/CMakeLists.txt)
#   share/applications/          a menu entry for each window program
#   share/icons/hicolor/         the program icons, SVG and PNGs
#   share/mime/packages/         the camera recording's file type
#   share/man/man1/              a manual page for each program, compressed
#   share/doc/morvane/copyright  who holds the rights to what the package holds
# The player is being written alongside the converter; its rules switch on by
# themselves once its target exists.
include(GNUInstallDirs)

set(_mv_programs trelkin trelkin-cli)
set(_mv_desktop_programs trelkin)
if(TARGET morvane)
  list(PREPEND _mv_programs morvane)
  list(PREPEND _mv_desktop_programs morvane)
endif()

install(TARGETS ${_mv_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

foreach(_app IN LISTS _mv_desktop_programs)
  install(FILES ${PROJECT_SOURCE_DIR}/assets/desktop/${_app}.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${MV_ICON_SVG_${_app}} RENAME ${_app}.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  foreach(_size IN LISTS MV_ICON_SIZES)
    install(FILES ${MV_HICOLOR_DIR}/${_size}x${_size}/apps/${_app}.png
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps)
  endforeach()
endforeach()

# Both programs read recordings, so the file type ships with either.
install(FILES ${PROJECT_SOURCE_DIR}/assets/mime/morvane.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)

# Manual pages, compressed as Debian keeps them (gzip -n: the same bytes on
# every build).
find_program(MV_GZIP gzip REQUIRED)
set(_mv_man_pages)
foreach(_prog IN LISTS _mv_programs)
  set(_page ${PROJECT_SOURCE_DIR}/man/${_prog}.1)
  set(_out ${CMAKE_BINARY_DIR}/man/${_prog}.1.gz)
  add_custom_command(OUTPUT ${_out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND sh -c "'${MV_GZIP}' -9nc '${_page}' > '${_out}'"
    DEPENDS ${_page} VERBATIM)
  list(APPEND _mv_man_pages ${_out})
endforeach()
add_custom_target(mv_man_pages ALL DEPENDS ${_mv_man_pages})
install(FILES ${_mv_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# Where Debian looks for it: /usr/share/doc/<package>/copyright.
install(FILES ${PROJECT_SOURCE_DIR}/man/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/morvane)
