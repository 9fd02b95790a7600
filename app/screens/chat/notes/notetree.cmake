# The note tree's logic, without any view: included by this folder's
# screen.cmake and by its tests, defined once.
include_guard(GLOBAL)
add_library(verbisle_notetree STATIC
  ${CMAKE_CURRENT_LIST_DIR}/folder_picker_model.cpp ${CMAKE_CURRENT_LIST_DIR}/folder_picker_model.h
  ${CMAKE_CURRENT_LIST_DIR}/note_search.cpp ${CMAKE_CURRENT_LIST_DIR}/note_search.h
  ${CMAKE_CURRENT_LIST_DIR}/note_tree_model.cpp ${CMAKE_CURRENT_LIST_DIR}/note_tree_model.h
  ${CMAKE_CURRENT_LIST_DIR}/note_tree_state.cpp ${CMAKE_CURRENT_LIST_DIR}/note_tree_state.h
  ${CMAKE_CURRENT_LIST_DIR}/notetree_logging.cpp ${CMAKE_CURRENT_LIST_DIR}/notetree_logging.h
)
target_include_directories(verbisle_notetree PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(verbisle_notetree PUBLIC verbisle_store Qt6::Gui)
