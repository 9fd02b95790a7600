#pragma once

#include <QTranslator>

class TranslationController;

// Lets views write qsTr("aichatpage.chats"): the key is looked up in the
// current language, and QQmlEngine::retranslate() refreshes every such text
// when the language changes.
class KeyTranslator : public QTranslator {
public:
    explicit KeyTranslator(const TranslationController &translations, QObject *parent = nullptr);

    QString translate(const char *context, const char *sourceText,
                      const char *disambiguation = nullptr, int n = -1) const override;
    bool isEmpty() const override { return false; }

private:
    const TranslationController &m_translations;
};
