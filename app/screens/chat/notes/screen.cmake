# The note tree panel of the chat page: its logic library, the QML-facing state
# and the panel's views.
include(${CMAKE_CURRENT_LIST_DIR}/notetree.cmake)
list(APPEND APP_SOURCES screens/chat/notes/note_tree_qml.h)
list(APPEND APP_QML_FILES
  screens/chat/notes/NoteTreePanel.qml
  screens/chat/notes/NoteTreeRow.qml
  screens/chat/notes/NewFolderDialog.qml
  screens/chat/notes/FolderPickerDialog.qml
  screens/chat/notes/NoteContextMenu.qml
  screens/chat/notes/RenameNoteDialog.qml
  screens/chat/notes/DeleteNoteDialog.qml)
list(APPEND APP_LIBS verbisle_notetree)
