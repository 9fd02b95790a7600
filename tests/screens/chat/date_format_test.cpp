#include "date_format.h"

#include <gtest/gtest.h>

TEST(FormatDateTime, ByWholeDaysElapsed) {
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
        EXPECT_EQ(formatDateTime(c.value, now), QString::fromUtf8(c.expected))
            << c.value.toString(Qt::ISODate).toStdString();
}
