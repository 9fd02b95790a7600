# The home page: its start-up state (a library of its own, so tests need no
# window) and the app icon, embedded as :/assets/icons/Icon-mac-128.png.
add_library(verbisle_homepage STATIC
  ${CMAKE_CURRENT_LIST_DIR}/home_page_state.cpp ${CMAKE_CURRENT_LIST_DIR}/home_page_state.h)
target_include_directories(verbisle_homepage PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(verbisle_homepage PUBLIC verbisle_config verbisle_utils Qt6::Gui Qt6::Qml)
qt_add_resources(verbisle_homepage verbisle_app_icon
  PREFIX /
  BASE ${PROJECT_SOURCE_DIR}
  FILES ${PROJECT_SOURCE_DIR}/assets/icons/Icon-mac-128.png)

list(APPEND APP_QML_FILES screens/home/HomePage.qml)
list(APPEND APP_LIBS verbisle_homepage)
