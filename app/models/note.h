#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <compare>
#include <optional>

// A local date and time without zone, to the microsecond. Its text form is the
// stored one: "2024-05-01T09:30:00.123" with three more digits only when the
// microseconds are not zero ("2024-05-01T09:30:00.123456").
class TimeStamp {
public:
    TimeStamp() = default;
    TimeStamp(QDate date, qint64 microsecondOfDay);

    static TimeStamp now();
    // The stored form; a space may stand for the "T", and the fraction may have
    // one to six digits or be left out. Anything else gives no value.
    static std::optional<TimeStamp> fromString(const QString &text);
    static TimeStamp fromDateTime(const QDateTime &local);

    bool isNull() const { return !m_date.isValid(); }
    QString toString() const;
    QDateTime toDateTime() const; // local time, to the millisecond

    bool operator==(const TimeStamp &other) const = default;
    std::strong_ordering operator<=>(const TimeStamp &other) const;

private:
    QDate m_date;
    qint64 m_usecOfDay = 0;
};

// One title item of a notebook tree: a note (a chat) or a folder.
struct Note {
    std::optional<QString> id; // none until stored
    QString title;
    std::optional<QString> content;
    std::optional<QString> tags;
    QString parentId = QStringLiteral("0"); // "0" is the top level
    qint64 isFolder = 0;                    // 1 folder, 0 note
    std::optional<QString> notebookId;      // map key only; not a column
    TimeStamp createdAt;
    TimeStamp updatedAt;

    // The fields copyWith may replace; the ones left empty are kept.
    struct Changes {
        std::optional<QString> id = {};
        std::optional<QString> title = {};
        std::optional<QString> content = {};
        std::optional<QString> parentId = {};
        std::optional<TimeStamp> updatedAt = {};
    };

    // Throws AppError for a row that is not a title item: "title" not text,
    // "is_folder" not an integer, or a time that does not parse.
    static Note fromMap(const QVariantMap &map);
    // All nine keys; a missing value is a null QVariant.
    QVariantMap toMap() const;
    Note copyWith(const Changes &changes) const;
    QString toString() const;

    // Items are the same item when their ids are equal (two unsaved items are).
    bool operator==(const Note &other) const { return id == other.id; }
};
