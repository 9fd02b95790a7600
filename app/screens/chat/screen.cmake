# The chat page: its state objects in a library of their own (tested without a
# window) and the views. The note tree in notes/ brings its own screen.cmake.
add_library(verbisle_chatpage STATIC
  ${CMAKE_CURRENT_LIST_DIR}/chat_page_logging.cpp ${CMAKE_CURRENT_LIST_DIR}/chat_page_logging.h
  ${CMAKE_CURRENT_LIST_DIR}/chat_page_state.cpp ${CMAKE_CURRENT_LIST_DIR}/chat_page_state.h
  ${CMAKE_CURRENT_LIST_DIR}/date_format.cpp ${CMAKE_CURRENT_LIST_DIR}/date_format.h
  ${CMAKE_CURRENT_LIST_DIR}/message_list_model.cpp ${CMAKE_CURRENT_LIST_DIR}/message_list_model.h)
target_include_directories(verbisle_chatpage PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(verbisle_chatpage PUBLIC verbisle_chat verbisle_config verbisle_controllers
                      Qt6::Gui Qt6::Qml)

list(APPEND APP_QML_FILES
  screens/chat/AIChatPage.qml
  screens/chat/ChatTitleBar.qml
  screens/chat/InputArea.qml
  screens/chat/LoadingScreen.qml
  screens/chat/MessageContent.qml
  screens/chat/MessageItem.qml
  screens/chat/MessageList.qml
  screens/chat/IconButton.qml
  screens/chat/ClearMessagesDialog.qml)
list(APPEND APP_LIBS verbisle_chatpage)

if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/notes/screen.cmake)
  include(${CMAKE_CURRENT_LIST_DIR}/notes/screen.cmake)
endif()
