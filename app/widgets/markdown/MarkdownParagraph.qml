import QtQuick
import Verbisle.Markdown

// Qt 6.4's Loader cannot make components bound to this file's scope (pragma
// ComponentBehavior: Bound), so the components below reach the file's ids
// unbound, which qmllint reports as unqualified access.
// qmllint disable unqualified

// A paragraph: runs of text with inline formulas, with display formulas and
// images on lines of their own.
Column {
    id: paragraph

    property var block
    property MarkdownContext context
    readonly property var pieces: MarkdownSupport.pieces(block ? block.spans : [])

    Repeater {
        model: ArrayModel { values: paragraph.pieces }

        delegate: Loader {
            id: piece
            required property var modelData
            width: paragraph.width
            sourceComponent: modelData.kind === "display" ? displayPiece
                           : modelData.kind === "image" ? imagePiece : textPiece

            Component {
                id: textPiece
                MarkdownText {
                    spans: piece.modelData.spans
                    context: paragraph.context
                }
            }
            Component {
                id: displayPiece
                MarkdownDisplayMath {
                    span: piece.modelData
                    context: paragraph.context
                }
            }
            Component {
                id: imagePiece
                MarkdownImage {
                    span: piece.modelData
                    context: paragraph.context
                }
            }
        }
    }
}
