# Install rules in the usual Linux layout, included once every program target
# is known:
#   bin/                         morvane, trelkin, trelkin-cli
#   share/morvane/               pictures/, images/, langconfig/ (assets/CMakeLists.txt)
#   share/applications/          a menu entry for each window program
#   share/icons/hicolor/         the program icons, SVG and PNGs
#   share/mime/packages/         the camera recording's file type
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
