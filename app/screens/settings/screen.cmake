add_subdirectory(screens/settings)
list(APPEND APP_SOURCES screens/settings/settings_qml_types.h)
list(APPEND APP_QML_FILES
  screens/settings/AboutPage.qml
  screens/settings/AIModelsPage.qml
  screens/settings/AppSettingsPage.qml
  screens/settings/ModelDialog.qml
  screens/settings/PromptsPage.qml
  screens/settings/SettingsDialog.qml
  screens/settings/SettingsIcon.qml
  screens/settings/UsePromptSheet.qml
  screens/settings/UserProfilePlaceholder.qml
)
list(APPEND APP_LIBS verbisle_settings)
