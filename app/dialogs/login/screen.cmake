# The login dialog: its state in a library of its own (tested without a
# window) and the view.
add_library(verbisle_login_dialog STATIC
  ${CMAKE_CURRENT_LIST_DIR}/login_dialog_state.cpp ${CMAKE_CURRENT_LIST_DIR}/login_dialog_state.h)
target_include_directories(verbisle_login_dialog PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(verbisle_login_dialog PUBLIC verbisle_account)

list(APPEND APP_SOURCES dialogs/login/login_dialog_state_foreign.h)
list(APPEND APP_QML_FILES dialogs/login/LoginDialog.qml)
list(APPEND APP_LIBS verbisle_login_dialog)
