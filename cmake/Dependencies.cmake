find_package(PkgConfig REQUIRED)
pkg_check_modules(AVFORMAT REQUIRED IMPORTED_TARGET libavformat>=59)
pkg_check_modules(AVCODEC REQUIRED IMPORTED_TARGET libavcodec>=59)
pkg_check_modules(AVUTIL REQUIRED IMPORTED_TARGET libavutil>=57)
pkg_check_modules(SWRESAMPLE REQUIRED IMPORTED_TARGET libswresample>=4)
pkg_check_modules(SWSCALE REQUIRED IMPORTED_TARGET libswscale>=6)
pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)

add_library(mv_ffmpeg INTERFACE)
target_link_libraries(mv_ffmpeg INTERFACE PkgConfig::AVFORMAT PkgConfig::AVCODEC PkgConfig::AVUTIL
  PkgConfig::SWRESAMPLE PkgConfig::SWSCALE)

find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
include(GoogleTest)
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Svg)
