# The client as a Windows program: the windows subsystem (no console), the
# icon, version information and manifest, the statically linked platform
# plugin, and Qt's Chinese texts compiled in (a static Qt has no folder of
# its own on the user's machine).
set_target_properties(pelmar PROPERTIES WIN32_EXECUTABLE ON)
set(PELMAR_WIN_APP_DIR ${CMAKE_CURRENT_LIST_DIR})
configure_file(${PELMAR_WIN_APP_DIR}/pelmar.rc.in ${CMAKE_CURRENT_BINARY_DIR}/pelmar.rc @ONLY)
target_sources(pelmar PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/pelmar.rc)
target_link_libraries(pelmar_platform_app PUBLIC Qt5::QWindowsIntegrationPlugin)

set(PELMAR_QT_TRANSLATIONS_DIR /usr/share/qt5/translations CACHE PATH
    "Qt's translations (Debian's qttranslations5-l10n): the same files on every system")
set(qm_files)
foreach(name qtbase_zh_CN)
  if(NOT EXISTS ${PELMAR_QT_TRANSLATIONS_DIR}/${name}.qm)
    message(FATAL_ERROR "${PELMAR_QT_TRANSLATIONS_DIR}/${name}.qm is missing (scripts/setup.sh installs it)")
  endif()
  string(APPEND qm_files "    <file alias=\"${name}.qm\">${PELMAR_QT_TRANSLATIONS_DIR}/${name}.qm</file>\n")
endforeach()
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/qtTranslations.qrc
     "<RCC>\n  <qresource prefix=\"/qt/translations\">\n${qm_files}  </qresource>\n</RCC>\n")
target_sources(pelmar PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/qtTranslations.qrc)
