import QtQuick
import Verbisle

// The body of one message, rendered as Markdown; it follows the theme.
MarkdownView {
    darkMode: Theme.isDarkMode
    baseFontSize: 15
}
