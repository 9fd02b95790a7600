/*
 * Converts between a stored AIModel and the dialog's text fields, checks those fields, and answers
 * per-kind questions for the page. Numbers stay as text in the form so validate can reject bad
 * input with a message key per field. toModel parses without checking, so text that validate would
 * reject becomes 0 there.
 */
#include "model_form.h"

#include <QUrl>

#include <cmath>

// A thinking budget of zero or less leaves the field empty rather than showing 0.
ModelForm ModelForm::fromModel(const AIModel &model) {
    ModelForm form;
    form.displayName = model.productName;
    form.modelName = model.modelId;
    form.baseUrl = model.baseUrl;
    form.apiKey = model.apiKey;
    form.temperature = temperatureText(model.temperature);
    form.maxTokens = QString::number(model.maxTokens);
    if (model.thinkingBudget > 0)
        form.thinkingBudget = QString::number(model.thinkingBudget);
    form.accountId = model.accountId;
    form.vision = model.vision;
    form.type = model.type;
    return form;
}

// 1 prints as "1" and becomes "1.0"; 0.7 stays "0.7"; a value printed with an exponent, or
// infinity or NaN, is left as printed.
QString ModelForm::temperatureText(double temperature) {
    QString text = QString::number(temperature, 'g', 15);
    if (!text.contains(u'.') && !text.contains(u'e') && std::isfinite(temperature))
        text += QStringLiteral(".0");
    return text;
}

// Empty text is rejected before parsing; the rest must parse as a valid URL in strict mode.
bool ModelForm::hasValidAddress() const {
    return !baseUrl.isEmpty() && QUrl(baseUrl, QUrl::StrictMode).isValid();
}

// The key may be empty only for an address isLocalNetworkAddress accepts.
bool ModelForm::hasNeededKey() const {
    return !apiKey.isEmpty() || isLocalNetworkAddress(baseUrl);
}

bool ModelForm::hasNeededAccount() const {
    return !takesAccountId(type) || !accountId.isEmpty();
}

bool ModelForm::canReachProvider() const {
    return hasValidAddress() && hasNeededKey() && hasNeededAccount();
}

// Each failing field gets one translation key, so an empty map means the form can be submitted.
QVariantMap ModelForm::validate() const {
    QVariantMap errors;
    const auto prefix = QStringLiteral("settings.ai_models.model_info.");
    const auto required = QStringLiteral("common.errors.required");
    if (displayName.isEmpty())
        errors.insert(QStringLiteral("displayName"), prefix + QStringLiteral("display_name_error"));
    if (modelName.isEmpty())
        errors.insert(QStringLiteral("modelName"), prefix + QStringLiteral("model_name_error"));
    if (!hasValidAddress())
        errors.insert(QStringLiteral("baseUrl"), prefix + QStringLiteral("base_url_error"));
    if (!hasNeededKey())
        errors.insert(QStringLiteral("apiKey"), prefix + QStringLiteral("api_key_error"));
    if (!hasNeededAccount())
        errors.insert(QStringLiteral("accountId"), prefix + QStringLiteral("account_id_error"));

    bool ok = false;
    const double t = temperature.toDouble(&ok);
    // "1.5" and "abc" both fail; "0" and "1" are accepted.
    if (temperature.isEmpty())
        errors.insert(QStringLiteral("temperature"), required);
    else if (!ok || !std::isfinite(t) || t < 0 || t > 1)
        errors.insert(QStringLiteral("temperature"), prefix + QStringLiteral("temperature_error"));

    // toLongLong fails on text such as "10.5", so decimals are refused; maxTokens needs at least 1
    // and a thinking budget at least 0.
    const auto isCountFrom = [](const QString &text, qint64 least) {
        bool isNumber = false;
        const qint64 count = text.toLongLong(&isNumber);
        return isNumber && count >= least;
    };
    if (maxTokens.isEmpty())
        errors.insert(QStringLiteral("maxTokens"), required);
    else if (!isCountFrom(maxTokens, 1))
        errors.insert(QStringLiteral("maxTokens"), prefix + QStringLiteral("max_tokens_error"));
    // Only checked for kinds that take a budget, and an empty budget is allowed.
    if (takesThinkingBudget(type) && !thinkingBudget.isEmpty() && !isCountFrom(thinkingBudget, 0))
        errors.insert(QStringLiteral("thinkingBudget"),
                      prefix + QStringLiteral("thinking_budget_error"));
    return errors;
}

// Kinds without a budget store 0 and kinds without an account leave it unset, whatever the hidden
// fields hold.
AIModel ModelForm::toModel(const QString &id) const {
    AIModel model;
    model.id = id;
    model.productName = displayName;
    model.modelId = modelName;
    model.baseUrl = baseUrl;
    model.publisher = QStringLiteral("Custom");
    model.apiKey = apiKey;
    model.temperature = temperature.toDouble();
    model.maxTokens = maxTokens.toLongLong();
    model.type = type;
    model.thinkingBudget = takesThinkingBudget(type) ? thinkingBudget.toLongLong() : 0;
    if (takesAccountId(type))
        model.accountId = accountId;
    model.vision = vision;
    return model;
}

// True for claude and gemini only.
bool takesThinkingBudget(ModelType type) {
    return type == ModelType::claude || type == ModelType::gemini;
}

// This order is the index order shared by providerKeys and providerIndex.
QList<ModelType> offeredModelTypes() {
    return {ModelType::openai, ModelType::qwen,     ModelType::claude,
            ModelType::gemini, ModelType::deepseek, ModelType::cloudflare};
}

// Everything after the first dot of the type's name; a name without a dot gives an empty suffix.
QString providerLabelKey(ModelType type) {
    const QString name = modelTypeName(type).section(u'.', 1);
    return QStringLiteral("settings.ai_models.providers.") + name;
}
