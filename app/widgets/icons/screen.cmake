# The Material Icons font, embedded so the app needs nothing installed at run time.
find_file(VERBISLE_ICON_FONT MaterialIcons-Regular.ttf
  PATHS /usr/share/fonts/truetype/material-design-icons-iconfont
        /opt/homebrew/share/fonts /usr/local/share/fonts
  REQUIRED)
add_library(verbisle_icons STATIC ${CMAKE_CURRENT_LIST_DIR}/icon_font.cpp
                                  ${CMAKE_CURRENT_LIST_DIR}/icon_font.h)
target_include_directories(verbisle_icons PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(verbisle_icons PUBLIC Qt6::Gui)
qt_add_resources(verbisle_icons verbisle_icon_font
  PREFIX /fonts
  BASE /usr/share/fonts/truetype/material-design-icons-iconfont
  FILES ${VERBISLE_ICON_FONT})
list(APPEND APP_LIBS verbisle_icons)
