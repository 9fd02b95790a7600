list(APPEND APP_QML_FILES widgets/ondemand/OnDemand.qml)
