/*
 * Answers every translation request by treating the source text as a key for the current language,
 * ignoring context, disambiguation and count.
 */
#include "key_translator.h"

#include "translation_controller.h"

KeyTranslator::KeyTranslator(const TranslationController &translations, QObject *parent)
    : QTranslator(parent)
    , m_translations(translations) {}

QString KeyTranslator::translate(const char *, const char *sourceText, const char *, int) const {
    return m_translations.text(QString::fromUtf8(sourceText));
}
