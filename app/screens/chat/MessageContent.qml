import QtQuick
import Verbisle.Controllers
import Verbisle.Markdown

// The body of one message, rendered as Markdown; it follows the theme.
MarkdownView {
    darkMode: Theme.isDarkMode
    baseFontSize: 15
}
