#pragma once

#include "ai_model.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

// The fields of the custom-model dialog, as typed.
struct ModelForm {
    QString displayName;
    QString modelName;
    QString baseUrl;
    QString apiKey;
    QString temperature = QStringLiteral("0.7");
    QString maxTokens = QStringLiteral("409600");
    QString thinkingBudget{};     // empty or "0": no thinking
    QString accountId{};          // the Workers AI account, for that kind only
    std::optional<bool> vision{}; // unset: what the kind usually does
    ModelType type = ModelType::openai;

    // The form filled from a stored model.
    static ModelForm fromModel(const AIModel &model);
    // The text a temperature is shown with ("0.7", "1.0").
    static QString temperatureText(double temperature);

    // Field name ("displayName", "modelName", "baseUrl", "apiKey",
    // "temperature", "maxTokens", "thinkingBudget", "accountId") → translation
    // key of its error; empty when every field is valid. Texts are checked as
    // typed, without trimming; the thinking budget only for kinds that take
    // one, the account only for Workers AI. The key may be empty only for an
    // address on this machine or a private network.
    QVariantMap validate() const;
    // Whether the address and key (and account) let the provider be asked
    // for its models or a test reply.
    bool canReachProvider() const;
    // The record the form describes now, whatever is still missing.
    AIModel draftModel() const { return toModel(QString()); }

    // The record a valid form saves as; `id` is the new or the edited one.
    AIModel toModel(const QString &id) const;

private:
    bool hasValidAddress() const;
    bool hasNeededKey() const;
    bool hasNeededAccount() const;
};

// Whether requests of this kind carry the model's thinking budget.
bool takesThinkingBudget(ModelType type);
// Whether models of this kind name their provider account.
inline bool takesAccountId(ModelType type) {
    return type == ModelType::cloudflare;
}
// The provider kinds the dialog offers, in the order shown.
QList<ModelType> offeredModelTypes();
// The translation key that names an offered kind ("settings.ai_models.providers.openai").
QString providerLabelKey(ModelType type);
