/*
 * Checks that AppSettingsState reads its values from user configuration and writes changes back
 * through AppSetting. A fresh AppSettingsState must see what an earlier one stored. Each test runs
 * in a temporary home, so nothing is stored at the start. The idle timeout is also pushed to
 * ProviderTimeouts. The language list depends on a TranslationController handed over with setI18n,
 * and scheme labels are compared with ThemeController's scheme list.
 */
#include "app_settings_state.h"

#include "app_setting.h"
#include "provider_timeouts.h"
#include "temp_home.h"
#include "theme_controller.h"
#include "translation_controller.h"

#include <QSet>
#include <QSignalSpy>

class AppSettingsTest : public TempHomeTest {};

TEST_F(AppSettingsTest, StartMaximisedIsStoredAndReadBack) {
    // Stored as text, so the boolean getter has to accept the string form and not only a stored
    // bool.
    AppSetting::setUserStringConfig("start_max_window", "true"); // as the remote config writes it
    AppSettingsState state;
    EXPECT_TRUE(state.startMaxWindow());
    // Turning the option off must change the live value, the stored value and what a new state
    // object reads.
    state.setStartMaxWindow(false);
    EXPECT_FALSE(state.startMaxWindow());
    EXPECT_FALSE(AppSetting::getUserBoolConfig("start_max_window", true));
    // A new state object reads configuration again, which shows the change was written and not
    // only held in memory.
    EXPECT_FALSE(AppSettingsState().startMaxWindow());
}

TEST_F(AppSettingsTest, IdleTimeOutIsStoredInRangeAndReachesTheProviders) {
    AppSettingsState state;
    EXPECT_EQ(state.idleTimeoutSeconds(), 120);
    QSignalSpy changed(&state, &AppSettingsState::idleTimeoutSecondsChanged);
    // Each pair is the requested value and the value kept after clamping: 0 rises to 1 and 9999
    // falls to 3600, so the range is 1 to 3600 seconds. Each kept value is also stored and handed
    // to ProviderTimeouts.
    for (const auto &[asked, kept] :
         std::vector<std::pair<int, int>>{{45, 45}, {0, 1}, {9999, 3600}}) {
        state.setIdleTimeoutSeconds(asked);
        EXPECT_EQ(state.idleTimeoutSeconds(), kept) << asked;
        EXPECT_EQ(AppSetting::getUserIntConfig("ai_idle_timeout_seconds", 0), kept);
        EXPECT_EQ(ProviderTimeouts::current().idle, std::chrono::seconds(kept));
    }
    // All three calls differ from the value before them (120, 45, 1, 3600), so each one emits
    // exactly once.
    EXPECT_EQ(changed.count(), 3);
    AppSetting::setUserStringConfig("ai_idle_timeout_seconds",
                                    "90"); // as the remote config writes it
    // A string "90" in configuration is read back as the integer 90.
    EXPECT_EQ(AppSettingsState().idleTimeoutSeconds(), 90);
}

TEST_F(AppSettingsTest, RemoteImagesAreOnUntilTurnedOff) {
    AppSettingsState state;
    // With nothing stored, remote images default to on.
    EXPECT_TRUE(state.loadRemoteImages());
    state.setLoadRemoteImages(false);
    EXPECT_FALSE(state.loadRemoteImages());
    EXPECT_FALSE(AppSetting::getUserBoolConfig("load_remote_images", true));
    EXPECT_FALSE(AppSettingsState().loadRemoteImages());
}

TEST_F(AppSettingsTest, EachLanguageIsNamedInItsOwnLanguageWithItsCountrysFlag) {
    // Translations are loaded before the controller is given to the state, so languageItems has a
    // list to build from.
    TranslationController i18n{nullptr};
    i18n.initTranslations();
    AppSettingsState state;
    state.setI18n(&i18n);
    const auto labels = [&] {
        QStringList out;
        for (const QVariant &item : state.languageItems())
            out << item.toMap().value("code").toString() + "=" +
                       item.toMap().value("label").toString();
        return out;
    };
    const QStringList expected = {
        QString::fromUtf8("en_US=🇺🇸 English"),  QString::fromUtf8("zh_CN=🇨🇳 简体中文"),
        QString::fromUtf8("zh_TW=🇹🇼 繁體中文"), QString::fromUtf8("de_DE=🇩🇪 Deutsch"),
        QString::fromUtf8("ja_JP=🇯🇵 日本語"),   QString::fromUtf8("es_ES=🇪🇸 Español"),
        QString::fromUtf8("fr_FR=🇫🇷 Français"), QString::fromUtf8("pt_BR=🇧🇷 Português (Brasil)"),
        QString::fromUtf8("it_IT=🇮🇹 Italiano"), QString::fromUtf8("ko_KR=🇰🇷 한국어")};
    // Labels are compared under two locales: each language keeps its own native name and flag
    // whichever locale is active, so the list does not follow the interface language.
    for (const char *current : {"en_US", "ja_JP"}) {
        state.changeLanguage(current);
        EXPECT_EQ(i18n.currentLocale(), current);
        EXPECT_EQ(labels(), expected) << current;
    }
    // ko_KR is the tenth entry of the expected list, so index 9 shows languageIndex counts from
    // zero in list order.
    EXPECT_EQ(state.languageIndex("ko_KR"), 9);

    // No file for this code: the language stays.
    state.changeLanguage("xx_XX");
    // ja_JP is the last locale set by the loop above, and an unknown code leaves it in place.
    EXPECT_EQ(i18n.currentLocale(), "ja_JP");
}

TEST(AppSettingsSchemes, EverySchemeHasAReadableName) {
    struct Case {
        const char *name;
        const char *label;
    };
    const Case cases[] = {
        {"material", "Material"},           {"materialHc", "Material High Contrast"},
        {"sanJuanBlue", "San Juan Blue"},   {"redM3", "Red M3"},
        {"deepOrangeM3", "Deep Orange M3"}, {"blackWhite", "Black & White"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AppSettingsState::schemeLabel(c.name), c.label);

    // schemeItems is static, like schemeLabel, so no instance is needed.
    const QVariantList items = AppSettingsState::schemeItems();
    ASSERT_EQ(items.size(), ThemeController::schemes().size());
    QSet<QString> labels;
    for (const QVariant &item : items) {
        const QVariantMap map = item.toMap();
        const QString label = map.value("label").toString();
        // A label must not start with a lowercase letter or hold an underscore, as a raw
        // identifier such as materialHc would. The set then shows every label is different.
        EXPECT_FALSE(label.at(0).isLower()) << label.toStdString();
        EXPECT_FALSE(label.contains(u'_')) << label.toStdString();
        labels.insert(label);
    }
    EXPECT_EQ(labels.size(), items.size()) << "no two schemes read alike";
}
