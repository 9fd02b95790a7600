# Fails when a QML file outside the app's style imports a Qt Quick Controls
# style by name: its controls would be that style's own, drawn with the layer
# effects that the software renderer cannot run. "import QtQuick.Controls"
# gives the app's style, and Material's attached properties with it.
#   cmake -DROOT=<source folder> -P check_style_imports.cmake
file(GLOB_RECURSE qml_files ${ROOT}/app/*.qml ${ROOT}/tests/*.qml)
set(offenders)
foreach(file IN LISTS qml_files)
  if(file MATCHES "^${ROOT}/app/style/")
    continue()
  endif()
  file(STRINGS ${file} lines REGEX "^[ \t]*import[ \t]+QtQuick\\.Controls\\.[A-Za-z]+[ \t]*(//.*)?$")
  if(lines)
    file(RELATIVE_PATH name ${ROOT} ${file})
    list(APPEND offenders "${name}: ${lines}")
  endif()
endforeach()
if(offenders)
  list(JOIN offenders "\n  " text)
  message(FATAL_ERROR "Import QtQuick.Controls instead of a style by name "
                      "(or give the import a qualifier):\n  ${text}")
endif()
