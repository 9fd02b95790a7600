/*
 * Gives each settings state class its QML type name through thin subclasses. Each subclass adds
 * only the QML_NAMED_ELEMENT registration and inherits the base constructors, so QML creates these
 * subclasses while all behaviour stays in the base classes.
 */
#pragma once

#include "ai_models_page_state.h"
#include "app_settings_state.h"
#include "clipboard_helper.h"
#include "prompts_page_state.h"
#include "use_prompt_state.h"

#include <QtQml/qqmlregistration.h>

// The settings states under their QML names; the logic lives in verbisle_settings.

class AIModelsPageStateItem : public AIModelsPageState {
    Q_OBJECT
    QML_NAMED_ELEMENT(AIModelsPageState)
public:
    using AIModelsPageState::AIModelsPageState;
};

// Each subclass needs Q_OBJECT for its registration macro to take effect.
class AppSettingsStateItem : public AppSettingsState {
    Q_OBJECT
    QML_NAMED_ELEMENT(AppSettingsState)
public:
    using AppSettingsState::AppSettingsState;
};

class ClipboardHelperItem : public ClipboardHelper {
    Q_OBJECT
    QML_NAMED_ELEMENT(ClipboardHelper)
public:
    using ClipboardHelper::ClipboardHelper;
};

class PromptsPageStateItem : public PromptsPageState {
    Q_OBJECT
    QML_NAMED_ELEMENT(PromptsPageState)
public:
    using PromptsPageState::PromptsPageState;
};

class UsePromptStateItem : public UsePromptState {
    Q_OBJECT
    QML_NAMED_ELEMENT(UsePromptState)
public:
    using UsePromptState::UsePromptState;
};
