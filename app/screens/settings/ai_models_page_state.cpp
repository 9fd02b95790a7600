/*
 * Keeps the AI models page's state: an id-to-enabled map that both list models are built on, the
 * custom-model dialog's form with its mode and errors, and two provider requests (model list and
 * test reply) whose results arrive through signals. loadAllModels fills the map from stored flags
 * and resets both lists. Toggles, deletions and submits write settings, refresh the lists and call
 * AIModel::notifyModelsChanged. beginAdd, beginEdit and beginDuplicate all go through openForm,
 * which cancels both requests and clears their results before replacing the form. Every text field
 * changes through setField, which emits formChanged only on a real change.
 */
#include "ai_models_page_state.h"

#include "app_setting.h"
#include "build_settings.h"

#include <QDateTime>

#include <algorithm>

AIModelsPageState::AIModelsPageState(QObject *parent)
    : QObject(parent) {
    // Each of the four handlers stores its request's result, sets that request's status and emits
    // discoveryChanged; passing this as the context object ties each lambda's connection to this
    // object's lifetime.
    connect(&m_catalog, &ModelCatalog::listed, this, [this](const QList<ListedModel> &models) {
        m_fetched = models;
        m_fetchStatus = Status::Done;
        emit discoveryChanged();
    });
    connect(&m_catalog, &ModelCatalog::failed, this, [this](const QString &error) {
        m_fetchError = error;
        m_fetchStatus = Status::Failed;
        emit discoveryChanged();
    });
    connect(&m_check, &ConnectionCheck::answered, this, [this](const QString &answer) {
        m_testText = answer;
        m_testStatus = Status::Done;
        emit discoveryChanged();
    });
    connect(&m_check, &ConnectionCheck::failed, this, [this](const QString &error) {
        m_testText = error;
        m_testStatus = Status::Failed;
        emit discoveryChanged();
    });
}

// Passes the build's relay list as the default value for proxy_urls; a value that is only
// whitespace counts as no relay.
bool AIModelsPageState::hasRelay() {
    return !AppSetting::getUserStringConfig(QStringLiteral("proxy_urls"),
                                            QString::fromUtf8(BuildSettings::relayUrls))
                .trimmed()
                .isEmpty();
}

QStringList AIModelsPageState::providerKeys() {
    QStringList keys;
    for (ModelType type : offeredModelTypes())
        keys << providerLabelKey(type);
    return keys;
}

// The map is cleared and filled before the lists are reset, so they see current flags and no id of
// a model that has since gone away; a model with no stored flag counts as enabled.
void AIModelsPageState::loadAllModels() {
    const QList<AIModel> defaults = AIModel::getDefaultModels();
    const QList<AIModel> customs = AIModel::getCustomModels();
    m_enabled.clear();
    for (const QList<AIModel> *list : {&defaults, &customs})
        for (const AIModel &model : *list)
            m_enabled.insert(model.id, AppSetting::getUserBoolConfig(model.id, true));
    m_defaults.reset(defaults);
    m_customs.reset(customs);
    emit modelsLoaded();
}

// Counts true entries across default and custom ids alike; three models with one switched off give
// 2.
int AIModelsPageState::enabledCount() const {
    return int(std::count(m_enabled.cbegin(), m_enabled.cend(), true));
}

// Switching off is refused while at most one model is enabled, and both lists are refreshed so a
// switch the view already moved shows its real state again. With two enabled models one may still
// be switched off (2 > 1). Switching on is never refused.
bool AIModelsPageState::toggleModel(const QString &id, bool value) {
    if (!value && enabledCount() <= 1) {
        m_defaults.refreshEnabled(); // puts a switch the user moved back on
        m_customs.refreshEnabled();
        return false;
    }
    m_enabled.insert(id, value);
    AppSetting::setUserBoolConfig(id, value);
    m_defaults.refreshEnabled();
    m_customs.refreshEnabled();
    AIModel::notifyModelsChanged();
    return true;
}

bool AIModelsPageState::canDelete() const {
    return enabledCount() > 1;
}

// Works on a copy of the custom list; an unknown id returns false and changes nothing. It returns
// true even when writing the list failed, because the shortened list is still shown.
bool AIModelsPageState::deleteCustomModel(const QString &id) {
    if (!canDelete())
        return false;
    QList<AIModel> customs = m_customs.models();
    const auto it =
        std::find_if(customs.begin(), customs.end(), [&](const AIModel &m) { return m.id == id; });
    if (it == customs.end())
        return false;
    customs.erase(it);
    // The stored flag stays, but a deleted model no longer counts as enabled.
    m_enabled.remove(id);
    saveCustomModels(customs);
    return true;
}

// The return value reports only whether the write succeeded; the list and listeners are updated in
// both cases.
bool AIModelsPageState::saveCustomModels(const QList<AIModel> &models) {
    // Shown either way: an unsaved list stays in use and is written with the next write.
    const bool saved = AIModel::saveCustomModels(models);
    m_customs.reset(models);
    AIModel::notifyModelsChanged();
    return saved;
}

// Every text setter comes here, so equal text emits no formChanged.
void AIModelsPageState::setField(QString &field, const QString &value) {
    if (field == value)
        return;
    field = value;
    emit formChanged();
}

// indexOf gives -1 when the form's kind is not among the offered ones.
int AIModelsPageState::providerIndex() const {
    return int(offeredModelTypes().indexOf(m_form.type));
}

// An out-of-range index or the kind already selected is ignored without a signal.
void AIModelsPageState::setProviderIndex(int index) {
    const QList<ModelType> types = offeredModelTypes();
    if (index < 0 || index >= types.size() || types.at(index) == m_form.type)
        return;
    m_form.type = types.at(index);
    emit formChanged();
}

// Duplicate falls into the edit title here but into the add button in primaryButtonKey.
QString AIModelsPageState::dialogTitleKey() const {
    return m_mode == Mode::Add ? QStringLiteral("settings.ai_models.add_model")
                               : QStringLiteral("settings.ai_models.edit_model");
}

QString AIModelsPageState::primaryButtonKey() const {
    return m_mode == Mode::Edit ? QStringLiteral("settings.ai_models.actions.save")
                                : QStringLiteral("settings.ai_models.add_model");
}

// Requests are stopped first so the old dialog's results are gone before the new form shows.
// errorsChanged is emitted only when there were errors to clear.
void AIModelsPageState::openForm(Mode mode, const ModelForm &form, const QString &id) {
    resetDiscovery();
    m_mode = mode;
    m_form = form;
    m_editedId = id;
    emit formChanged();
    if (!m_errors.isEmpty()) {
        m_errors.clear();
        emit errorsChanged();
    }
}

void AIModelsPageState::beginAdd() {
    openForm(Mode::Add, ModelForm(), {});
}

// Only custom models are searched; a default model's id returns false.
bool AIModelsPageState::beginEdit(const QString &id) {
    for (const AIModel &model : m_customs.models())
        if (model.id == id) {
            openForm(Mode::Edit, ModelForm::fromModel(model), id);
            return true;
        }
    return false;
}

// m_editedId keeps the source's id, but submit gives a duplicate a new id because only Edit mode
// reuses it.
bool AIModelsPageState::beginDuplicate(const QString &id) {
    for (const AIModel &model : m_customs.models())
        if (model.id == id) {
            ModelForm form = ModelForm::fromModel(model);
            form.displayName = model.productName + QStringLiteral(" Copy");
            openForm(Mode::Duplicate, form, id);
            return true;
        }
    return false;
}

// If custom_1700000000000 is already in the map the loop tries custom_1700000000001; only ids in
// m_enabled, which holds every loaded and added model, are avoided.
QString AIModelsPageState::newModelId() const {
    // Two models saved within one millisecond must not share an id.
    qint64 stamp = QDateTime::currentMSecsSinceEpoch();
    QString id;
    do
        id = QStringLiteral("custom_") + QString::number(stamp++);
    while (m_enabled.contains(id));
    return id;
}

// errorsChanged is emitted on every submit, also when the errors become empty.
bool AIModelsPageState::submitModelDialog() {
    m_errors = m_form.validate();
    emit errorsChanged();
    if (!m_errors.isEmpty())
        return false;

    QList<AIModel> customs = m_customs.models();
    // An edited id no longer in the list leaves the list as it was, and it is saved unchanged.
    if (m_mode == Mode::Edit) {
        const AIModel model = m_form.toModel(m_editedId);
        const auto it = std::find_if(customs.begin(), customs.end(),
                                     [&](const AIModel &m) { return m.id == m_editedId; });
        if (it != customs.end())
            *it = model;
        saveCustomModels(customs);
        return true;
    }
    // Add and Duplicate both end here with a fresh id, enabled in the map; only Add writes the
    // stored flag. The result is true even when the save failed.
    const AIModel model = m_form.toModel(newModelId());
    customs.append(model);
    m_enabled.insert(model.id, true);
    // Its flag is not stored when the list was not: the user has heard of the failure once.
    if (saveCustomModels(customs) && m_mode == Mode::Add)
        AppSetting::setUserBoolConfig(model.id, true);
    return true;
}

QString AIModelsPageState::exampleUrl() const {
    return providerApiRoot(m_form.type);
}

void AIModelsPageState::useExampleUrl() {
    setBaseUrl(exampleUrl());
}

// Only the listed text properties can be set this way; other names, such as vision, are ignored.
// setProperty goes through the Q_PROPERTY setters, so setField's rules apply.
void AIModelsPageState::setFormField(const QString &name, const QString &value) {
    static const QStringList fields = {
        QStringLiteral("displayName"),    QStringLiteral("modelName"),
        QStringLiteral("baseUrl"),        QStringLiteral("apiKey"),
        QStringLiteral("temperature"),    QStringLiteral("maxTokens"),
        QStringLiteral("thinkingBudget"), QStringLiteral("accountId")};
    if (fields.contains(name))
        setProperty(name.toUtf8().constData(), value);
}

// Idle breaks out to the return below, which also answers any value outside the cases.
QString AIModelsPageState::statusName(Status status) {
    switch (status) {
    case Status::Idle:
        break;
    case Status::Running:
        return QStringLiteral("running");
    case Status::Done:
        return QStringLiteral("done");
    case Status::Failed:
        return QStringLiteral("failed");
    }
    return QStringLiteral("idle");
}

QStringList AIModelsPageState::fetchedModelIds() const {
    QStringList ids;
    for (const ListedModel &model : m_fetched)
        ids << model.id;
    return ids;
}

// Nothing starts unless address, key and account allow reaching the provider; earlier results are
// cleared before the request.
void AIModelsPageState::fetchModels() {
    if (!canReachProvider())
        return;
    m_fetched.clear();
    m_fetchError.clear();
    m_fetchStatus = Status::Running;
    emit discoveryChanged();
    m_catalog.fetch(m_form.draftModel());
}

// An unset vision flag lets vision() fall back to what the kind usually does.
void AIModelsPageState::pickFetchedModel(int index) {
    if (index < 0 || index >= m_fetched.size())
        return;
    const ListedModel &picked = m_fetched.at(index);
    m_form.modelName = picked.id;
    m_form.displayName = picked.name;
    // A list that does not say leaves it to the kind (or the user).
    m_form.vision = picked.vision ? std::optional(true) : std::nullopt;
    emit formChanged();
}

// An unset optional never equals a bool, so the first call always stores the flag, even when it
// matches the kind's default.
void AIModelsPageState::setVision(bool sees) {
    if (m_form.vision == sees)
        return;
    m_form.vision = sees;
    emit formChanged();
}

// Needs a model name besides what fetchModels needs; the old reply text is cleared first.
void AIModelsPageState::testConnection() {
    if (!canTestModel())
        return;
    m_testText.clear();
    m_testStatus = Status::Running;
    emit discoveryChanged();
    m_check.start(m_form.draftModel());
}

// A function-local static, built on the first call and shared afterwards.
const QList<AIModelsPageState::LocalServer> &AIModelsPageState::localServers() {
    static const QList<LocalServer> servers = {
        {QStringLiteral("Ollama"), QStringLiteral("http://localhost:11434/v1")},
        {QStringLiteral("LM Studio"), QStringLiteral("http://localhost:1234/v1")},
        {QStringLiteral("llama.cpp server"), QStringLiteral("http://localhost:8080/v1")},
        {QStringLiteral("vLLM"), QStringLiteral("http://localhost:8000/v1")},
    };
    return servers;
}

QStringList AIModelsPageState::localServerNames() {
    QStringList names;
    for (const LocalServer &server : localServers())
        names << server.name;
    return names;
}

// The kind becomes openai whatever was selected. The fetch runs only if canReachProvider accepts
// the form with its key now empty.
void AIModelsPageState::useLocalServer(int index) {
    if (index < 0 || index >= localServers().size())
        return;
    m_form.type = ModelType::openai;
    m_form.baseUrl = localServers().at(index).baseUrl;
    // A cloud key has no business going to a local server.
    m_form.apiKey.clear();
    emit formChanged();
    fetchModels();
}

// Both statuses return to Idle together and one discoveryChanged covers every cleared field.
void AIModelsPageState::resetDiscovery() {
    m_catalog.cancel();
    m_check.cancel();
    m_fetched.clear();
    m_fetchError.clear();
    m_testText.clear();
    m_fetchStatus = m_testStatus = Status::Idle;
    emit discoveryChanged();
}
