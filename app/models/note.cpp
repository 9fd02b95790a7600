/*
 * Converts title items of a notebook tree between storage row maps and Note values, and reads and
 * writes the TimeStamp text used for their times. fromMap checks each field's type through the
 * helpers in the anonymous namespace and throws AppError through badRow before any partial Note is
 * returned. toMap writes every key back, with null QVariants for absent optional text. TimeStamp
 * keeps a date plus the microseconds of that day, parses its stored text by hand and orders null
 * stamps before all others.
 */
#include "note.h"

#include "app_error.h"

#include <QTime>

#include <algorithm>
#include <chrono>
#include <compare>
#include <limits>

namespace {
// QDateTime and QTime work in milliseconds, so the sub-millisecond part is split off with this and
// added back by hand.
constexpr qint64 kUsecPerMsec = 1000;

// Only true integer variant types pass; a double or a numeric string for "is_folder" is refused
// rather than converted.
bool isInteger(const QVariant &value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

// Every validation failure ends here, so each message carries the same prefix and fromMap never
// returns a half-filled Note.
[[noreturn]] void badRow(const QString &why) {
    throw AppError(QStringLiteral("Invalid title item: ") + why);
}

// A key that may be absent or null, and is text otherwise.
std::optional<QString> optionalText(const QVariantMap &map, const QString &key) {
    const QVariant value = map.value(key);
    // A missing key also yields a null QVariant, so absent and null are treated alike.
    if (value.isNull())
        return std::nullopt;
    // Numbers and other types are refused rather than converted to text.
    if (value.typeId() != QMetaType::QString)
        badRow(QStringLiteral("\"%1\" is not text").arg(key));
    return value.toString();
}

// Only non-null text that TimeStamp::fromString parses is accepted; a missing key, a null or any
// other type falls through to badRow, whose message includes the value's text form.
TimeStamp requiredTime(const QVariantMap &map, const QString &key) {
    const QVariant value = map.value(key);
    if (value.typeId() == QMetaType::QString && !value.isNull()) {
        if (const auto time = TimeStamp::fromString(value.toString()))
            return *time;
    }
    badRow(QStringLiteral("\"%1\" is not a time stamp: %2").arg(key, value.toString()));
}

// The reverse of optionalText: absent text becomes a null QVariant.
QVariant orNull(const std::optional<QString> &text) {
    return text ? QVariant(*text) : QVariant();
}
} // namespace

TimeStamp::TimeStamp(QDate date, qint64 microsecondOfDay)
    : m_date(date)
    , m_usecOfDay(microsecondOfDay) {}

// Microseconds since the epoch come from the system clock; only the millisecond part goes through
// QDateTime for the local date and time, and the rest is added back. Example: 5000123456 µs gives
// 5000123 ms plus 456 µs.
TimeStamp TimeStamp::now() {
    using namespace std::chrono;
    const qint64 usec = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(usec / kUsecPerMsec);
    return TimeStamp(local.date(),
                     local.time().msecsSinceStartOfDay() * kUsecPerMsec + usec % kUsecPerMsec);
}

std::optional<TimeStamp> TimeStamp::fromString(const QString &text) {
    // yyyy-MM-dd, "T" or a space, HH:mm:ss, then optionally "." and one to six
    // digits. Read by hand: every listed row has two of these.
    const qsizetype size = text.size();
    // Length 19 means no fraction; 21 to 26 means a dot plus one to six digits. Length 20 (a lone
    // dot) and anything longer are refused.
    if (size != 19 && (size < 21 || size > 26))
        return std::nullopt;
    // Returns -1 on any non-digit, which the check after parsing turns into no value; at most six
    // digits are read at once, well within int.
    auto number = [&text](qsizetype from, qsizetype count) {
        int value = 0;
        for (qsizetype i = from; i < from + count; ++i) {
            const char16_t c = text.at(i).unicode();
            if (c < u'0' || c > u'9')
                return -1;
            value = value * 10 + (c - u'0');
        }
        return value;
    };
    // Checks the fixed separators at positions 4, 7, 10, 13 and 16, and the dot at 19 when a
    // fraction follows.
    const QChar separator = text.at(10);
    if (text.at(4) != u'-' || text.at(7) != u'-' || (separator != u'T' && separator != u' ') ||
        text.at(13) != u':' || text.at(16) != u':' || (size > 19 && text.at(19) != u'.'))
        return std::nullopt;
    const int fields[] = {number(0, 4),  number(5, 2),  number(8, 2),
                          number(11, 2), number(14, 2), number(17, 2)};
    qint64 fraction = 0;
    if (size > 19) {
        // Scales the fraction up to microseconds: "5" becomes 500000, "123" becomes 123000, and
        // six digits stay as they are.
        fraction = number(20, size - 20);
        for (qsizetype digits = size - 20; digits < 6; ++digits)
            fraction *= 10;
    }
    if (std::any_of(std::begin(fields), std::end(fields), [](int field) { return field < 0; }) ||
        fraction < 0)
        return std::nullopt;
    // QDate and QTime reject out-of-range fields such as month 13, April 31 or hour 24, so such
    // text gives no value.
    const QDate date(fields[0], fields[1], fields[2]);
    const QTime time(fields[3], fields[4], fields[5]);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // Example: "09:30:00.5" gives 34200000 ms times 1000 plus 500000, that is 34200500000 µs.
    return TimeStamp(date, qint64(time.msecsSinceStartOfDay()) * kUsecPerMsec + fraction);
}

// The stamp keeps only whole milliseconds, so its microsecond remainder is always zero.
TimeStamp TimeStamp::fromDateTime(const QDateTime &local) {
    const QDateTime time = local.toLocalTime();
    return TimeStamp(time.date(), qint64(time.time().msecsSinceStartOfDay()) * kUsecPerMsec);
}

// A null stamp gives empty text. Milliseconds always get three digits, and the remaining
// microseconds add three more only when nonzero: 34200123456 µs gives "09:30:00.123456", while
// 34200123000 gives "09:30:00.123".
QString TimeStamp::toString() const {
    if (isNull())
        return QString();
    const QTime time = QTime::fromMSecsSinceStartOfDay(int(m_usecOfDay / kUsecPerMsec));
    QString text = m_date.toString(u"yyyy-MM-dd") + u'T' + time.toString(u"HH:mm:ss.zzz");
    if (const qint64 micro = m_usecOfDay % kUsecPerMsec)
        text += QStringLiteral("%1").arg(micro, 3, 10, QLatin1Char('0'));
    return text;
}

// The microsecond remainder is dropped; a null stamp gives an invalid QDateTime.
QDateTime TimeStamp::toDateTime() const {
    if (isNull())
        return QDateTime();
    return QDateTime(m_date, QTime::fromMSecsSinceStartOfDay(int(m_usecOfDay / kUsecPerMsec)));
}

// The Julian day is compared first and the time of day only on equal days. A null stamp takes the
// smallest possible day, so it sorts before every valid one, and two nulls are then ordered by
// their microseconds.
std::strong_ordering TimeStamp::operator<=>(const TimeStamp &other) const {
    const qint64 day = isNull() ? std::numeric_limits<qint64>::min() : m_date.toJulianDay();
    const qint64 otherDay =
        other.isNull() ? std::numeric_limits<qint64>::min() : other.m_date.toJulianDay();
    if (const auto order = day <=> otherDay; std::is_neq(order))
        return order;
    return m_usecOfDay <=> other.m_usecOfDay;
}

// Fields are checked in a fixed order, so the first bad one names the error.
Note Note::fromMap(const QVariantMap &map) {
    Note note;
    const QVariant title = map.value(QStringLiteral("title"));
    if (title.isNull() || title.typeId() != QMetaType::QString)
        badRow(QStringLiteral("\"title\" is not text"));
    note.title = title.toString();
    const QVariant isFolder = map.value(QStringLiteral("is_folder"));
    if (isFolder.isNull() || !isInteger(isFolder))
        badRow(QStringLiteral("\"is_folder\" is not an integer"));
    note.isFolder = isFolder.toLongLong();
    note.id = optionalText(map, QStringLiteral("id"));
    note.content = optionalText(map, QStringLiteral("content"));
    note.tags = optionalText(map, QStringLiteral("tags"));
    note.notebookId = optionalText(map, QStringLiteral("notebook_id"));
    // A missing or null "parent_id" places the item at the top level.
    note.parentId = optionalText(map, QStringLiteral("parent_id")).value_or(QStringLiteral("0"));
    note.createdAt = requiredTime(map, QStringLiteral("created_at"));
    note.updatedAt = requiredTime(map, QStringLiteral("updated_at"));
    return note;
}

// Times go out in TimeStamp's stored text form, the form requiredTime reads back.
QVariantMap Note::toMap() const {
    return {
        {QStringLiteral("id"), orNull(id)},
        {QStringLiteral("title"), title},
        {QStringLiteral("content"), orNull(content)},
        {QStringLiteral("tags"), orNull(tags)},
        {QStringLiteral("parent_id"), parentId},
        {QStringLiteral("is_folder"), isFolder},
        {QStringLiteral("notebook_id"), orNull(notebookId)},
        {QStringLiteral("created_at"), createdAt.toString()},
        {QStringLiteral("updated_at"), updatedAt.toString()},
    };
}

// Only fields whose Changes member holds a value are replaced. Because an empty member means keep,
// this cannot clear id or content to none. tags, notebookId, isFolder and createdAt are always
// kept.
Note Note::copyWith(const Changes &changes) const {
    Note copy = *this;
    if (changes.id)
        copy.id = changes.id;
    if (changes.title)
        copy.title = *changes.title;
    if (changes.content)
        copy.content = changes.content;
    if (changes.parentId)
        copy.parentId = *changes.parentId;
    if (changes.updatedAt)
        copy.updatedAt = *changes.updatedAt;
    return copy;
}

// An unsaved item shows "null" as its id.
QString Note::toString() const {
    return QStringLiteral("Note(id: %1, title: %2, isFolder: %3, parentId: %4)")
        .arg(id.value_or(QStringLiteral("null")), title, QString::number(isFolder), parentId);
}
