# The app-wide notices: the queue (tested without a window), its QML singleton
# "Notices" and the bar that shows it.
add_library(verbisle_notices STATIC ${CMAKE_CURRENT_LIST_DIR}/notice_queue.cpp
                                    ${CMAKE_CURRENT_LIST_DIR}/notice_queue.h)
target_include_directories(verbisle_notices PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(verbisle_notices PUBLIC verbisle_utils Qt6::Core)
list(APPEND APP_SOURCES widgets/notices/notices_qml.h)
list(APPEND APP_QML_FILES widgets/notices/NoticeBar.qml)
list(APPEND APP_LIBS verbisle_notices)
