list(APPEND APP_QML_FILES screens/home/HomePage.qml)
