# The Markdown message view: QML block components over the markdown core.
# Rich text building stays in a static library so tests need no Qt Quick.
add_library(verbisle_markdown_view STATIC
  ${CMAKE_CURRENT_LIST_DIR}/markdown_rich_text.cpp ${CMAKE_CURRENT_LIST_DIR}/markdown_rich_text.h)
target_include_directories(verbisle_markdown_view PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(verbisle_markdown_view PUBLIC Qt6::Gui PRIVATE verbisle_markdown verbisle_math)

list(APPEND APP_SOURCES
  widgets/markdown/array_model.cpp widgets/markdown/array_model.h
  widgets/markdown/markdown_view_blocks.h
  widgets/markdown/markdown_selection.cpp widgets/markdown/markdown_selection.h
  widgets/markdown/markdown_support.cpp widgets/markdown/markdown_support.h)
list(APPEND APP_QML_FILES
  widgets/markdown/MarkdownView.qml
  widgets/markdown/MarkdownBlockLoader.qml
  widgets/markdown/MarkdownText.qml
  widgets/markdown/MarkdownParagraph.qml
  widgets/markdown/MarkdownHeading.qml
  widgets/markdown/MarkdownQuote.qml
  widgets/markdown/MarkdownRule.qml
  widgets/markdown/MarkdownList.qml
  widgets/markdown/MarkdownTable.qml
  widgets/markdown/MarkdownCode.qml
  widgets/markdown/CodeWrapper.qml
  widgets/markdown/MarkdownImage.qml
  widgets/markdown/MarkdownDisplayMath.qml
  widgets/markdown/ImageViewer.qml)
list(APPEND APP_LIBS verbisle_markdown verbisle_markdown_view verbisle_math)
include_directories(${CMAKE_CURRENT_LIST_DIR})
