# Note and Notebook: the title items and notebook records of the notes store.
# Included from app/services/store, whose library is their one user below screens.
add_library(verbisle_notes STATIC
  ${CMAKE_CURRENT_LIST_DIR}/note.cpp ${CMAKE_CURRENT_LIST_DIR}/note.h
  ${CMAKE_CURRENT_LIST_DIR}/notebook.h
)
target_include_directories(verbisle_notes PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(verbisle_notes PUBLIC verbisle_utils)
