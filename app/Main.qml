import QtQuick
import QtQuick.Controls

ApplicationWindow {
    id: window
    title: "Verbisle"
    minimumWidth: 1140
    minimumHeight: 800
    width: 1140
    height: 800
    visible: true

    HomePage {
        anchors.fill: parent
    }
}
