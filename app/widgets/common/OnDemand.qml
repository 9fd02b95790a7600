import QtQuick
import QtQuick.Templates as T

// Holds a popup that is made the first time it is asked for. The popup is
// named by address, not by type, so that start-up does not even load it.
Loader {
    // Give it through Qt.resolvedUrl(): a plain relative address would be read
    // from this folder.
    property url url
    // Given to the popup when it is made (its required properties).
    property var initialProperties: ({})
    active: false
    readonly property T.Popup popup: item as T.Popup

    function get() {
        if (!active) {
            active = true
            setSource(url, initialProperties)
        }
        return item
    }
}
