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
    AppSetting::setUserStringConfig("start_max_window", "true"); // as the remote config writes it
    AppSettingsState state;
    EXPECT_TRUE(state.startMaxWindow());
    state.setStartMaxWindow(false);
    EXPECT_FALSE(state.startMaxWindow());
    EXPECT_FALSE(AppSetting::getUserBoolConfig("start_max_window", true));
    EXPECT_FALSE(AppSettingsState().startMaxWindow());
}

TEST_F(AppSettingsTest, IdleTimeOutIsStoredInRangeAndReachesTheProviders) {
    AppSettingsState state;
    EXPECT_EQ(state.idleTimeoutSeconds(), 120);
    QSignalSpy changed(&state, &AppSettingsState::idleTimeoutSecondsChanged);
    for (const auto &[asked, kept] :
         std::vector<std::pair<int, int>>{{45, 45}, {0, 1}, {9999, 3600}}) {
        state.setIdleTimeoutSeconds(asked);
        EXPECT_EQ(state.idleTimeoutSeconds(), kept) << asked;
        EXPECT_EQ(AppSetting::getUserIntConfig("ai_idle_timeout_seconds", 0), kept);
        EXPECT_EQ(ProviderTimeouts::current().idle, std::chrono::seconds(kept));
    }
    EXPECT_EQ(changed.count(), 3);
    AppSetting::setUserStringConfig("ai_idle_timeout_seconds",
                                    "90"); // as the remote config writes it
    EXPECT_EQ(AppSettingsState().idleTimeoutSeconds(), 90);
}

TEST_F(AppSettingsTest, LanguageNamesFollowTheLanguageEvenWhenItCannotChange) {
    TranslationController i18n;
    i18n.initTranslations();
    i18n.changeLocale("en_US");
    AppSettingsState state;
    state.setI18n(&i18n);
    const auto names = [&] {
        QStringList out;
        for (const QVariant &item : state.languageItems())
            out << item.toMap().value("code").toString() + "=" +
                       item.toMap().value("label").toString();
        return out;
    };
    ASSERT_EQ(state.languageItems().size(), 10);
    EXPECT_EQ(names().at(0), QString::fromUtf8("en_US=🇺🇸 English"));
    EXPECT_EQ(names().at(2), QString::fromUtf8("zh_TW=🇨🇳 ") +
                                 i18n.text("settings.general.language.locales.zh_TW"));
    EXPECT_EQ(state.languageIndex("ko_KR"), 9);

    state.changeLanguage("de_DE");
    EXPECT_EQ(i18n.currentLocale(), "de_DE");
    const QString germanName = names().at(0);
    EXPECT_NE(germanName, QString::fromUtf8("en_US=🇺🇸 English"));
    EXPECT_EQ(germanName, QString::fromUtf8("en_US=🇺🇸 ") +
                              i18n.text("settings.general.language.locales.en_US"));

    // No file for this code: the language stays, the names are rebuilt.
    QSignalSpy rebuilt(&state, &AppSettingsState::languageItemsChanged);
    state.changeLanguage("xx_XX");
    EXPECT_EQ(i18n.currentLocale(), "de_DE");
    EXPECT_EQ(rebuilt.size(), 1);
    EXPECT_EQ(names().at(0), germanName);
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

    const QVariantList items = AppSettingsState::schemeItems();
    ASSERT_EQ(items.size(), ThemeController::schemes().size());
    QSet<QString> labels;
    for (const QVariant &item : items) {
        const QVariantMap map = item.toMap();
        const QString label = map.value("label").toString();
        EXPECT_FALSE(label.at(0).isLower()) << label.toStdString();
        EXPECT_FALSE(label.contains(u'_')) << label.toStdString();
        labels.insert(label);
    }
    EXPECT_EQ(labels.size(), items.size()) << "no two schemes read alike";
}

