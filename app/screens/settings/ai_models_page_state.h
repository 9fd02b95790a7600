#pragma once

#include "connection_check.h"
#include "model_catalog.h"
#include "model_form.h"
#include "model_list_model.h"

#include <QHash>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// The AI models section: default and custom models with their switches, and
// the dialog that adds, edits and duplicates custom models. Every change is
// stored at once and announced to the registry's listeners.
class AIModelsPageState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QAbstractItemModel *defaultModels READ defaultModels CONSTANT)
    Q_PROPERTY(QAbstractItemModel *customModels READ customModels CONSTANT)
    // False when no relay address is configured: default models cannot be reached.
    Q_PROPERTY(bool hasRelay READ hasRelay NOTIFY modelsLoaded)
    Q_PROPERTY(QStringList providerKeys READ providerKeys CONSTANT)

    // The model dialog.
    Q_PROPERTY(QString displayName READ displayName WRITE setDisplayName NOTIFY formChanged)
    Q_PROPERTY(QString modelName READ modelName WRITE setModelName NOTIFY formChanged)
    Q_PROPERTY(QString baseUrl READ baseUrl WRITE setBaseUrl NOTIFY formChanged)
    Q_PROPERTY(QString apiKey READ apiKey WRITE setApiKey NOTIFY formChanged)
    Q_PROPERTY(QString temperature READ temperature WRITE setTemperature NOTIFY formChanged)
    Q_PROPERTY(QString maxTokens READ maxTokens WRITE setMaxTokens NOTIFY formChanged)
    Q_PROPERTY(
        QString thinkingBudget READ thinkingBudget WRITE setThinkingBudget NOTIFY formChanged)
    // Whether the selected kind takes a thinking budget.
    Q_PROPERTY(bool hasThinkingBudget READ hasThinkingBudget NOTIFY formChanged)
    // Index into providerKeys; -1 for a stored kind the dialog does not offer.
    Q_PROPERTY(int providerIndex READ providerIndex WRITE setProviderIndex NOTIFY formChanged)
    Q_PROPERTY(QString dialogTitleKey READ dialogTitleKey NOTIFY formChanged)
    Q_PROPERTY(QString primaryButtonKey READ primaryButtonKey NOTIFY formChanged)
    // Field name → translation key of its error, after a refused submit.
    Q_PROPERTY(QVariantMap errors READ errors NOTIFY errorsChanged)
    Q_PROPERTY(QString accountId READ accountId WRITE setAccountId NOTIFY formChanged)
    // Whether the selected kind names its provider account.
    Q_PROPERTY(bool hasAccountId READ hasAccountId NOTIFY formChanged)
    // Whether the model takes pictures: as the user or the picked listed model
    // said, else what its kind usually does (stored only once said).
    Q_PROPERTY(bool vision READ vision WRITE setVision NOTIFY formChanged)

    // Asking the provider, before the model is saved: whether the address and
    // key allow it, its model list, and a test reply. Each status is "idle",
    // "running", "done" or "failed"; the texts are the provider's, plain.
    Q_PROPERTY(bool canReachProvider READ canReachProvider NOTIFY formChanged)
    // The test reply needs a model id besides.
    Q_PROPERTY(bool canTestModel READ canTestModel NOTIFY formChanged)
    // Whether the address is on this machine or a private network, where the key may be empty.
    Q_PROPERTY(bool keyIsOptional READ keyIsOptional NOTIFY formChanged)
    Q_PROPERTY(QString fetchStatus READ fetchStatus NOTIFY discoveryChanged)
    Q_PROPERTY(QStringList fetchedModelIds READ fetchedModelIds NOTIFY discoveryChanged)
    Q_PROPERTY(QString fetchError READ fetchError NOTIFY discoveryChanged)
    Q_PROPERTY(QString testStatus READ testStatus NOTIFY discoveryChanged)
    // The answer when done, the failure when failed.
    Q_PROPERTY(QString testText READ testText NOTIFY discoveryChanged)
    // Servers on this machine that speak the chat-completions protocol.
    Q_PROPERTY(QStringList localServerNames READ localServerNames CONSTANT)

public:
    explicit AIModelsPageState(QObject *parent = nullptr);

    ModelListModel *defaultModels() { return &m_defaults; }
    ModelListModel *customModels() { return &m_customs; }
    static bool hasRelay();
    static QStringList providerKeys();

    Q_INVOKABLE void loadAllModels();
    Q_INVOKABLE bool isEnabled(const QString &id) const { return m_enabled.value(id, true); }
    // Refused (returns false, nothing changes) for the last enabled model.
    Q_INVOKABLE bool toggleModel(const QString &id, bool value);
    // False while at most one model is enabled: then nothing can be deleted.
    Q_INVOKABLE bool canDelete() const;
    // The confirmed deletion; refused like canDelete.
    Q_INVOKABLE bool deleteCustomModel(const QString &id);

    Q_INVOKABLE void beginAdd();
    Q_INVOKABLE bool beginEdit(const QString &id);
    Q_INVOKABLE bool beginDuplicate(const QString &id);
    // Validates; when every field is valid stores the model and returns true.
    Q_INVOKABLE bool submitModelDialog();
    // The example base address for the selected kind, and its use in the form.
    Q_INVOKABLE QString exampleUrl() const;
    Q_INVOKABLE void useExampleUrl();
    // Sets one text field of the form by its property name.
    Q_INVOKABLE void setFormField(const QString &name, const QString &value);

    Q_INVOKABLE void fetchModels();
    // Fills the model id, display name and vision flag from a listed model.
    Q_INVOKABLE void pickFetchedModel(int index);
    Q_INVOKABLE void testConnection();
    // Fills the form for a local server, without a key, and fetches its models.
    Q_INVOKABLE void useLocalServer(int index);
    // Stops both requests and forgets their results (the dialog closed).
    Q_INVOKABLE void resetDiscovery();

    struct LocalServer {
        QString name;
        QString baseUrl;
    };
    static const QList<LocalServer> &localServers();
    static QStringList localServerNames();

    QString displayName() const { return m_form.displayName; }
    void setDisplayName(const QString &v) { setField(m_form.displayName, v); }
    QString modelName() const { return m_form.modelName; }
    void setModelName(const QString &v) { setField(m_form.modelName, v); }
    QString baseUrl() const { return m_form.baseUrl; }
    void setBaseUrl(const QString &v) { setField(m_form.baseUrl, v); }
    QString apiKey() const { return m_form.apiKey; }
    void setApiKey(const QString &v) { setField(m_form.apiKey, v); }
    QString temperature() const { return m_form.temperature; }
    void setTemperature(const QString &v) { setField(m_form.temperature, v); }
    QString maxTokens() const { return m_form.maxTokens; }
    void setMaxTokens(const QString &v) { setField(m_form.maxTokens, v); }
    QString thinkingBudget() const { return m_form.thinkingBudget; }
    void setThinkingBudget(const QString &v) { setField(m_form.thinkingBudget, v); }
    bool hasThinkingBudget() const { return takesThinkingBudget(m_form.type); }
    int providerIndex() const;
    void setProviderIndex(int index);
    QString dialogTitleKey() const;
    QString primaryButtonKey() const;
    QVariantMap errors() const { return m_errors; }
    QString accountId() const { return m_form.accountId; }
    void setAccountId(const QString &v) { setField(m_form.accountId, v); }
    bool hasAccountId() const { return takesAccountId(m_form.type); }
    bool vision() const { return m_form.vision.value_or(AIModel::kindSeesImages(m_form.type)); }
    void setVision(bool sees);
    bool canReachProvider() const { return m_form.canReachProvider(); }
    bool canTestModel() const { return canReachProvider() && !m_form.modelName.isEmpty(); }
    bool keyIsOptional() const { return isLocalNetworkAddress(m_form.baseUrl); }
    QString fetchStatus() const { return statusName(m_fetchStatus); }
    QStringList fetchedModelIds() const;
    QString fetchError() const { return m_fetchError; }
    QString testStatus() const { return statusName(m_testStatus); }
    QString testText() const { return m_testText; }

signals:
    void modelsLoaded();
    void formChanged();
    void errorsChanged();
    void discoveryChanged();

private:
    enum class Mode { Add, Edit, Duplicate };
    enum class Status { Idle, Running, Done, Failed };
    static QString statusName(Status status);

    void setField(QString &field, const QString &value);
    void openForm(Mode mode, const ModelForm &form, const QString &id);
    int enabledCount() const;
    bool saveCustomModels(const QList<AIModel> &models);
    QString newModelId() const;

    QHash<QString, bool> m_enabled;
    ModelListModel m_defaults{m_enabled};
    ModelListModel m_customs{m_enabled};

    ModelForm m_form;
    Mode m_mode = Mode::Add;
    QString m_editedId;
    QVariantMap m_errors;

    ModelCatalog m_catalog;
    Status m_fetchStatus = Status::Idle;
    QList<ListedModel> m_fetched;
    QString m_fetchError;
    ConnectionCheck m_check;
    Status m_testStatus = Status::Idle;
    QString m_testText;
};
