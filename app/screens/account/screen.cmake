# The account page of the settings: its state in a library of its own (tested
# without a window) and the view.
add_library(verbisle_account_page STATIC
  ${CMAKE_CURRENT_LIST_DIR}/user_profile_state.cpp ${CMAKE_CURRENT_LIST_DIR}/user_profile_state.h)
target_include_directories(verbisle_account_page PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(verbisle_account_page PUBLIC verbisle_account)

list(APPEND APP_SOURCES screens/account/user_profile_state_foreign.h)
list(APPEND APP_QML_FILES screens/account/UserProfilePage.qml)
list(APPEND APP_LIBS verbisle_account_page)
