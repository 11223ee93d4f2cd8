# The static Windows libraries of the client: Qt, FFmpeg, x264, libqrencode
# and OpenSSL from the prefix that scripts/build-win-deps.sh prints. Each is
# offered under the target name the Linux build gets from its packages, so
# the subsystem libraries link the same names on both systems.
set(PELMAR_WIN_DEPS "" CACHE PATH "the prefix printed by scripts/build-win-deps.sh")
if(NOT PELMAR_WIN_DEPS OR NOT EXISTS "${PELMAR_WIN_DEPS}/.complete")
  message(FATAL_ERROR "PELMAR_WIN_DEPS must name a finished prefix of scripts/build-win-deps.sh "
                      "(-DPELMAR_WIN_DEPS=$(scripts/build-win-deps.sh --print))")
endif()
list(APPEND CMAKE_FIND_ROOT_PATH ${PELMAR_WIN_DEPS})
list(APPEND CMAKE_PREFIX_PATH ${PELMAR_WIN_DEPS})

find_package(Qt5 5.15 REQUIRED COMPONENTS Core Gui Widgets Network)

# pkg-config sees the prefix only, with the libraries' own dependencies
# (--static), in the order the static linker needs.
set(ENV{PKG_CONFIG_LIBDIR} ${PELMAR_WIN_DEPS}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
find_package(PkgConfig REQUIRED)
macro(pelmar_static_package name)
  pkg_check_modules(${name} REQUIRED ${ARGN})
  add_library(PkgConfig::${name} INTERFACE IMPORTED)
  set_target_properties(PkgConfig::${name} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${${name}_STATIC_INCLUDE_DIRS}"
    INTERFACE_COMPILE_OPTIONS "${${name}_STATIC_CFLAGS_OTHER}"
    INTERFACE_LINK_LIBRARIES "${${name}_STATIC_LDFLAGS}")
endmacro()
pelmar_static_package(FFMPEG libavdevice libavformat libavcodec libswscale libavutil)
pelmar_static_package(X264 x264)
pelmar_static_package(QRENCODE libqrencode)

set(OPENSSL_ROOT_DIR ${PELMAR_WIN_DEPS})
set(OPENSSL_USE_STATIC_LIBS TRUE)
find_package(OpenSSL REQUIRED)
set_property(TARGET OpenSSL::Crypto APPEND PROPERTY INTERFACE_LINK_LIBRARIES ws2_32 crypt32 advapi32 user32)
