/*
 * Loads per-language text tables from JSON files listed in an asset manifest and answers key
 * lookups with parameter substitution. initTranslations reads the manifest into a code→path map,
 * picks a language from the saved setting or the system locale, and preloads that table and en_US.
 * table() reads any other file on first request and caches it under m_tablesLock; a file that
 * fails to read drops its code for good. text() looks in the current table, then in en_US, and the
 * revision counter tells views to re-read after a reload or a language switch.
 */
#include "translation_controller.h"

#include "app_instance.h"

#include "app_error.h"
#include "app_setting.h"
#include "controllers_logging.h"

#include <QFile>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>

namespace {

using Json = nlohmann::ordered_json;

const QString kLanguageSetting = QStringLiteral("app_language");
const QString kLocalesPrefix = QStringLiteral("assets/locales/");
const QString kLocalesSuffix = QStringLiteral(".json");

// Withdrawn ISO codes with their replacements, as the IANA language subtag
// registry gives them.
const QHash<QString, QString> kWithdrawnLanguages = {
    {QStringLiteral("in"), QStringLiteral("id")}, {QStringLiteral("iw"), QStringLiteral("he")},
    {QStringLiteral("ji"), QStringLiteral("yi")}, {QStringLiteral("jw"), QStringLiteral("jv")},
    {QStringLiteral("mo"), QStringLiteral("ro")},
};
const QHash<QString, QString> kWithdrawnRegions = {
    {QStringLiteral("BU"), QStringLiteral("MM")}, {QStringLiteral("DD"), QStringLiteral("DE")},
    {QStringLiteral("FX"), QStringLiteral("FR")}, {QStringLiteral("TP"), QStringLiteral("TL")},
    {QStringLiteral("YD"), QStringLiteral("YE")}, {QStringLiteral("ZR"), QStringLiteral("CD")},
};

// Any open failure becomes an AppError carrying the file's error string; callers catch it as
// AppError.
QByteArray readAsset(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(file.errorString());
    return file.readAll();
}

// Both a JSON syntax error and a top-level value that is not an object are reported as AppError,
// so callers handle a single exception type.
Json parseObject(const QByteArray &bytes) {
    Json doc;
    try {
        doc = Json::parse(bytes.constBegin(), bytes.constEnd());
    } catch (const Json::exception &e) {
        throw AppError(QString::fromUtf8(e.what()));
    }
    if (!doc.is_object())
        throw AppError(QStringLiteral("the file does not hold a JSON object"));
    return doc;
}

// The text a non-text leaf is shown as: numbers and flags as written, lists
// as their items between brackets.
QString leafText(const Json &value) {
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (value.is_array()) {
        QStringList items;
        for (const Json &item : value)
            items << leafText(item);
        return u'[' + items.join(QStringLiteral(", ")) + u']';
    }
    if (value.is_object()) {
        QStringList items;
        for (const auto &[key, item] : value.items())
            items << QString::fromStdString(key) + QStringLiteral(": ") + leafText(item);
        return u'{' + items.join(QStringLiteral(", ")) + u'}';
    }
    if (value.is_null())
        return QStringLiteral("null");
    // Numbers and booleans keep their JSON spelling, so true becomes "true" and 3.5 becomes "3.5".
    return QString::fromStdString(value.dump());
}

} // namespace

TranslationController::TranslationController(QObject *parent)
    : QObject(parent) {}

// {"auth":{"login":{"title":"Sign in"}}} gives the key "auth.login.title". Null leaves are
// skipped, so text() falls back to en_US for them. If two paths flatten to the same dotted key,
// the later one replaces the earlier.
void TranslationController::flattenMap(const QString &prefix, const Json &object, Table &target) {
    for (const auto &[name, value] : object.items()) {
        const QString key = prefix.isEmpty() ? QString::fromStdString(name)
                                             : prefix + u'.' + QString::fromStdString(name);
        if (value.is_object())
            flattenMap(key, value, target);
        else if (!value.is_null())
            target.insert(key, leafText(value));
    }
}

QString TranslationController::localeCodeFor(const QString &systemLocaleName) {
    // "de_DE.UTF-8@euro", "zh-Hant-TW", "fr": the language first, then an
    // optional script (four letters) and region (two letters or three digits).
    QString name = systemLocaleName.trimmed();
    // Encoding and modifier suffixes are cut first, so "de_DE.UTF-8@euro" becomes "de_DE".
    const qsizetype suffix = name.indexOf(QRegularExpression(QStringLiteral("[.@]")));
    if (suffix >= 0)
        name.truncate(suffix);
    const QStringList parts = name.split(QRegularExpression(QStringLiteral("[-_]")));
    QString language = parts.value(0).toLower();
    QString region;
    // Four-letter script parts are passed over, and the first two-letter or three-digit part
    // becomes the region: "zh-Hant-TW" gives region TW, "es-419" gives 419.
    for (qsizetype i = 1; i < parts.size() && region.isEmpty(); ++i) {
        const QString &part = parts.at(i);
        const bool letters = part.size() == 2 && part.at(0).isLetter() && part.at(1).isLetter();
        const bool digits = part.size() == 3 && std::all_of(part.cbegin(), part.cend(),
                                                            [](QChar c) { return c.isDigit(); });
        if (letters || digits)
            region = part.toUpper();
    }
    language = kWithdrawnLanguages.value(language, language);
    // With no region "fr" becomes "fr_US", and withdrawn codes are replaced, so "iw_IL" becomes
    // "he_IL".
    region = region.isEmpty() ? QStringLiteral("US") : kWithdrawnRegions.value(region, region);
    return language + u'_' + region;
}

// A name set for tests wins; otherwise the first UI language the platform prefers (such as
// "de-DE"), else the system locale's own name.
QString TranslationController::systemLocaleName() const {
    if (!m_systemLocaleName.isEmpty())
        return m_systemLocaleName;
    const QLocale system = QLocale::system();
    const QStringList preferred = system.uiLanguages();
    return preferred.isEmpty() ? system.name() : preferred.first();
}

// The manifest is read whole: its keys are asset paths, and only those under the locales folder
// with a .json ending count.
QHash<QString, QString> TranslationController::findLocaleFiles() const {
    QHash<QString, QString> files;
    const Json manifest =
        parseObject(readAsset(m_assetRoot + QStringLiteral("/AssetManifest.json")));
    for (const auto &[name, _] : manifest.items()) {
        const QString path = QString::fromStdString(name);
        if (!path.startsWith(kLocalesPrefix) || !path.endsWith(kLocalesSuffix))
            continue;
        // A later file with the same code replaces the earlier one.
        QString code = path.section(u'/', -1);
        code.chop(kLocalesSuffix.size());
        files.insert(code, path);
    }
    return files;
}

QStringList TranslationController::localeCodes() const {
    const std::lock_guard lock(m_tablesLock);
    return m_localeFiles.keys();
}

// The lock stays held while a file is read and parsed, so other threads asking for texts wait
// until the load finishes.
const TranslationController::Table *TranslationController::table(const QString &code) const {
    const std::lock_guard lock(m_tablesLock);
    if (const auto loaded = m_translations.find(code); loaded != m_translations.end())
        return &loaded->second;
    const QString path = m_localeFiles.value(code);
    if (path.isEmpty())
        return nullptr;
    try {
        Table table;
        flattenMap(QString(), parseObject(readAsset(m_assetRoot + u'/' + path)), table);
        // Successful tables are cached; a later call returns the same node, which stays in place
        // while other codes are added.
        return &m_translations.insert_or_assign(code, std::move(table)).first->second;
    } catch (const AppError &e) {
        qCDebug(lcControllers).noquote() << QStringLiteral("Error loading locale file ") + path +
                                                QStringLiteral(": ") + e.message();
        // Removing the code makes later calls return null at once instead of reading the broken
        // file again, and localeCodes no longer offers it.
        m_localeFiles.remove(code);
        return nullptr;
    }
}

// The old state is cleared first, so a failed manifest read leaves no stale tables or codes
// behind.
void TranslationController::initTranslations() {
    {
        const std::lock_guard lock(m_tablesLock);
        m_localeFiles.clear();
        m_translations.clear();
    }
    try {
        // The manifest is read outside the lock, so lookups from other threads are not blocked on
        // it.
        const QHash<QString, QString> files = findLocaleFiles();
        {
            const std::lock_guard lock(m_tablesLock);
            m_localeFiles = files;
        }
        const QString saved = AppSetting::getUserStringConfig(kLanguageSetting, QString());
        // A saved choice counts only if its file still loads; otherwise the system's code is
        // tried, then en_US, and whichever is chosen is saved.
        if (!saved.isEmpty() && table(saved)) {
            setCurrentLocale(saved);
        } else {
            const QString code = localeCodeFor(systemLocaleName());
            setCurrentLocale(table(code) ? code : QString::fromLatin1(kFallbackLocale));
            AppSetting::setUserStringConfig(kLanguageSetting, m_currentLocale);
        }
        // Preloads en_US, since text() falls back to it for any key the current language lacks.
        table(QString::fromLatin1(kFallbackLocale));
    } catch (const AppError &e) {
        qCDebug(lcControllers).noquote()
            << QStringLiteral("Error initializing translations: ") + e.message();
    }
    // The tables themselves are new, whatever the language.
    ++m_revision;
    emit revisionChanged();
}

bool TranslationController::changeLocale(const QString &code) {
    // Loading the table here both checks the code and reads its file before the switch.
    if (!table(code))
        return false;
    setCurrentLocale(code);
    // The revision rises even when the code equals the current one, so views re-read their texts
    // either way.
    ++m_revision;
    emit revisionChanged();
    AppSetting::setUserStringConfig(kLanguageSetting, code);
    return true;
}

void TranslationController::setCurrentLocale(const QString &code) {
    // Number and date formats follow the chosen language too.
    QLocale::setDefault(QLocale(code.section(u'_', 0, 0) + u'_' + code.section(u'_', 1)));
    // The default QLocale is set before this check, so it is applied even when the code is
    // unchanged.
    if (m_currentLocale == code)
        return;
    m_currentLocale = code;
    emit currentLocaleChanged();
}

QString TranslationController::text(const QString &key, const QVariantMap &params) const {
    const auto lookUp = [&key](const Table *texts) -> const QString * {
        if (!texts)
            return nullptr;
        const auto found = texts->constFind(key);
        return found != texts->cend() ? &*found : nullptr;
    };
    // en_US is read only for keys the current language lacks.
    const QString *found = lookUp(table(m_currentLocale));
    if (!found)
        found = lookUp(table(QString::fromLatin1(kFallbackLocale)));
    // With no table holding the key, the key itself is shown.
    QString result = found ? *found : key;
    if (params.isEmpty())
        return result;
    // One pass, longest name first at each "@": "@error" does not eat the start
    // of "@errorCode", and a value holding "@name" is not replaced again.
    QStringList names = params.keys();
    // An empty name would match at every "@" and replace every "@" with its value.
    names.removeAll(QString());
    // Longest first, so find_if returns the longest name that matches: with "error" and
    // "errorCode", "@errorCode!" matches errorCode.
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return a.size() > b.size(); });
    QString out;
    out.reserve(result.size());
    for (qsizetype i = 0; i < result.size(); ++i) {
        if (result.at(i) == u'@') {
            const auto name = std::find_if(names.cbegin(), names.cend(), [&](const QString &n) {
                return QStringView(result).sliced(i + 1).startsWith(n);
            });
            if (name != names.cend()) {
                out += params.value(*name).toString();
                // Skips the name's characters; for "@errorCode!" i moves from 0 to 9, and the
                // loop's ++i lands on "!".
                i += name->size();
                continue;
            }
        }
        out += result.at(i);
    }
    return out;
}

// The engine arguments are unused; QML gets the instance AppInstance holds, so views and C++ share
// one controller.
TranslationController *TranslationController::create(QQmlEngine *, QJSEngine *) {
    return AppInstance<TranslationController>::forEngine();
}
