#include "app_settings_state.h"
#include "notification_queue.h"

#include "app_setting.h"
#include "temp_home.h"
#include "translation_controller.h"

#include <QEventLoop>
#include <QSignalSpy>
#include <QTimer>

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

TEST_F(AppSettingsTest, RemoteImagesAreOnUntilTurnedOff) {
    AppSettingsState state;
    EXPECT_TRUE(state.loadRemoteImages());
    state.setLoadRemoteImages(false);
    EXPECT_FALSE(state.loadRemoteImages());
    EXPECT_FALSE(AppSetting::getUserBoolConfig("load_remote_images", true));
    EXPECT_FALSE(AppSettingsState().loadRemoteImages());
}

TEST_F(AppSettingsTest, EachLanguageIsNamedInItsOwnLanguageWithItsCountrysFlag) {
    TranslationController i18n;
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
    for (const char *current : {"en_US", "ja_JP"}) {
        state.changeLanguage(current);
        EXPECT_EQ(i18n.currentLocale(), current);
        EXPECT_EQ(labels(), expected) << current;
    }
    EXPECT_EQ(state.languageIndex("ko_KR"), 9);

    // No file for this code: the language stays.
    state.changeLanguage("xx_XX");
    EXPECT_EQ(i18n.currentLocale(), "ja_JP");
}

TEST(NotificationQueue, ShowsOneAtATimeInTheOrderAsked) {
    NotificationQueue queue;
    QStringList shown;
    QObject::connect(&queue, &NotificationQueue::currentChanged, [&] {
        if (queue.showing())
            shown << queue.currentText();
    });
    // Two presses of the update check, the second right after the first.
    for (int press = 0; press < 2; ++press) {
        queue.show("checking", 30);
        queue.showAfter(30, "latest", 30);
    }
    QEventLoop loop;
    QObject::connect(&queue, &NotificationQueue::currentChanged, &loop, [&] {
        if (!queue.showing() && queue.pending() == 0 && shown.size() == 4)
            loop.quit();
    });
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(shown, QStringList({"checking", "checking", "latest", "latest"}));
    EXPECT_FALSE(queue.showing());
}
