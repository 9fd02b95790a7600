#include "date_format.h"

#include "temp_home.h"
#include "translation_controller.h"

class FormatDateTime : public TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        i18n.initTranslations();
    }
    TranslationController i18n{nullptr};
};

TEST_F(FormatDateTime, ByWholeDaysElapsed) {
    ASSERT_TRUE(i18n.changeLocale("en_US"));
    // Wednesday 2024-05-15, 14:30.
    const QDateTime now(QDate(2024, 5, 15), QTime(14, 30));
    struct Case {
        QDateTime value;
        const char *expected;
    };
    const Case cases[] = {
        {now, "Today 14:30"},
        {QDateTime(QDate(2024, 5, 14), QTime(15, 0)), "Today 15:00"}, // 23.5 hours ago
        {QDateTime(QDate(2024, 5, 15), QTime(9, 5)), "Today 09:05"},
        {QDateTime(QDate(2024, 5, 14), QTime(14, 30)), "Yesterday 14:30"},
        {QDateTime(QDate(2024, 5, 13), QTime(14, 31)), "Yesterday 14:31"},
        {QDateTime(QDate(2024, 5, 13), QTime(8, 0)), "Mon 08:00"},
        {QDateTime(QDate(2024, 5, 12), QTime(14, 31)), "Sun 14:31"}, // still 2 whole days
        {QDateTime(QDate(2024, 5, 12), QTime(14, 29)), "2024-05-12"},
        {QDateTime(QDate(2023, 1, 2), QTime(0, 0)), "2023-01-02"},
        {QDateTime(QDate(2024, 5, 15), QTime(20, 0)), "Today 20:00"}, // later today
        {QDateTime(QDate(2024, 5, 17), QTime(7, 0)), "Fri 07:00"},    // days ahead
    };
    for (const Case &c : cases)
        EXPECT_EQ(formatDateTime(c.value, now, i18n), QString::fromUtf8(c.expected))
            << c.value.toString(Qt::ISODate).toStdString();
}

TEST_F(FormatDateTime, InTheCurrentLanguage) {
    const QDateTime now(QDate(2024, 5, 15), QTime(14, 30));
    const QDateTime yesterday(QDate(2024, 5, 14), QTime(9, 5));
    const QDateTime monday(QDate(2024, 5, 13), QTime(8, 0));
    struct Case {
        const char *locale;
        const char *today;
        const char *yesterday;
        const char *weekday;
    };
    const Case cases[] = {
        {"de_DE", "Heute 14:30", "Gestern 09:05", "Mo. 08:00"},
        {"ja_JP", "今日 14:30", "昨日 09:05", "月 08:00"},
        {"zh_TW", "今天 14:30", "昨天 09:05", "週一 08:00"},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(i18n.changeLocale(c.locale));
        EXPECT_EQ(formatDateTime(now, now, i18n), QString::fromUtf8(c.today)) << c.locale;
        EXPECT_EQ(formatDateTime(yesterday, now, i18n), QString::fromUtf8(c.yesterday)) << c.locale;
        EXPECT_EQ(formatDateTime(monday, now, i18n), QString::fromUtf8(c.weekday)) << c.locale;
    }
}
