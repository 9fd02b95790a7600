#include "note.h"

#include "app_error.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace {
QVariantMap validRow() {
    return {{"id", "0123456789abcdef0123456789abcdef"},
            {"title", "Chat"},
            {"content", ""},
            {"tags", QVariant()},
            {"parent_id", "f1"},
            {"is_folder", qint64(0)},
            {"created_at", "2024-05-01T09:30:00.123"},
            {"updated_at", "2024-05-02T10:00:00.000001"}};
}
} // namespace

TEST(TimeStamp, TextForm) {
    struct Case {
        const char *text;
        const char *stored; // nullptr: not a time stamp
    };
    const Case cases[] = {
        {"2024-05-01T09:30:00.123", "2024-05-01T09:30:00.123"},
        {"2024-05-01T09:30:00.123456", "2024-05-01T09:30:00.123456"},
        {"2024-05-01T09:30:00.000001", "2024-05-01T09:30:00.000001"},
        {"2024-05-01T09:30:00.123000", "2024-05-01T09:30:00.123"},
        {"2024-05-01T09:30:00", "2024-05-01T09:30:00.000"},
        {"2024-05-01 09:30:00.5", "2024-05-01T09:30:00.500"},
        {"2024-02-30T09:30:00.000", nullptr},
        {"2024-05-01T24:00:00.000", nullptr},
        {"2024-05-01", nullptr},
        {"2024-05-01T09:30:00.000Z", nullptr},
        {"2024-05-01T09:30:00.1234567", nullptr},
        {"2024-05-01T09:30:00.", nullptr},
        {"2024-05-01T09:30:0x.000", nullptr},
        {"2024-05-01T09:30:00.12a", nullptr},
        {"2024-05-01X09:30:00.000", nullptr},
        {"２０２４-05-01T09:30:00.000", nullptr},
        {"", nullptr},
    };
    for (const Case &c : cases) {
        const auto time = TimeStamp::fromString(c.text);
        if (!c.stored) {
            EXPECT_FALSE(time.has_value()) << c.text;
            continue;
        }
        ASSERT_TRUE(time.has_value()) << c.text;
        EXPECT_EQ(time->toString(), c.stored) << c.text;
    }
}

TEST(TimeStamp, NowIsLocalTimeAndOrdersByMicroseconds) {
    const QDateTime before = QDateTime::currentDateTime().addMSecs(-1);
    const TimeStamp now = TimeStamp::now();
    const QDateTime after = QDateTime::currentDateTime().addMSecs(1);
    EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})?$)")
                    .match(now.toString())
                    .hasMatch())
        << now.toString().toStdString();
    EXPECT_LE(before, now.toDateTime());
    EXPECT_GE(after, now.toDateTime());

    const auto a = TimeStamp::fromString("2024-05-01T09:30:00.123");
    const auto b = TimeStamp::fromString("2024-05-01T09:30:00.123001");
    const auto c = TimeStamp::fromString("2024-05-02T00:00:00.000");
    EXPECT_LT(*a, *b);
    EXPECT_LT(*b, *c);
    EXPECT_EQ(*a, TimeStamp::fromDateTime(a->toDateTime()));
}

TEST(Note, FromMapReadsRowsAndRefusesBrokenOnes) {
    const Note note = Note::fromMap(validRow());
    EXPECT_EQ(note.id, "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(note.content, "");
    EXPECT_EQ(note.tags, std::nullopt);
    EXPECT_EQ(note.notebookId, std::nullopt);
    EXPECT_EQ(note.parentId, "f1");
    EXPECT_EQ(note.updatedAt.toString(), "2024-05-02T10:00:00.000001");

    for (const QVariant &parent : {QVariant(), QVariant(QMetaType::fromType<QString>())}) {
        QVariantMap row = validRow();
        row["parent_id"] = parent;
        EXPECT_EQ(Note::fromMap(row).parentId, "0");
    }
    QVariantMap bare = validRow();
    for (const char *key : {"id", "content", "tags", "parent_id"})
        bare.remove(key);
    const Note minimal = Note::fromMap(bare);
    EXPECT_EQ(minimal.id, std::nullopt);
    EXPECT_EQ(minimal.parentId, "0");

    const std::pair<const char *, QVariant> broken[] = {
        {"title", QVariant()},      {"title", 5},
        {"is_folder", QVariant()},  {"is_folder", "1"},
        {"is_folder", 1.0},         {"created_at", "yesterday"},
        {"updated_at", QVariant()}, {"content", QByteArray("blob")},
    };
    for (const auto &[key, value] : broken) {
        QVariantMap row = validRow();
        row[key] = value;
        EXPECT_THROW(Note::fromMap(row), AppError)
            << key << " = " << value.toString().toStdString();
    }
}

TEST(Note, MapFormAndCopies) {
    Note note = Note::fromMap(validRow());
    note.notebookId = "Work";
    const QVariantMap map = note.toMap();
    EXPECT_EQ(map.keys(), QStringList({"content", "created_at", "id", "is_folder", "notebook_id",
                                       "parent_id", "tags", "title", "updated_at"}));
    EXPECT_EQ(map["created_at"], "2024-05-01T09:30:00.123");
    EXPECT_EQ(map["notebook_id"], "Work");
    EXPECT_TRUE(map["tags"].isNull());
    const Note back = Note::fromMap(map);
    EXPECT_EQ(back.toMap(), map);

    const TimeStamp later = *TimeStamp::fromString("2025-01-01T00:00:00.000");
    const Note copy =
        note.copyWith({.id = "new", .title = "T", .parentId = "p", .updatedAt = later});
    EXPECT_EQ(copy.id, "new");
    EXPECT_EQ(copy.title, "T");
    EXPECT_EQ(copy.parentId, "p");
    EXPECT_EQ(copy.updatedAt, later);
    EXPECT_EQ(copy.content, note.content);
    EXPECT_EQ(copy.createdAt, note.createdAt);
    EXPECT_EQ(copy.notebookId, "Work");
    EXPECT_EQ(note.copyWith({.content = std::nullopt}).content, "");
    EXPECT_EQ(note.copyWith({.content = "x"}).content, "x");
}

TEST(Note, EqualityIsByIdAndTextForm) {
    Note a = Note::fromMap(validRow());
    Note b;
    b.id = a.id;
    EXPECT_EQ(a, b);
    EXPECT_NE(a, Note());
    EXPECT_EQ(Note(), Note()); // both unsaved

    a.isFolder = 1;
    EXPECT_EQ(a.toString(),
              "Note(id: 0123456789abcdef0123456789abcdef, title: Chat, isFolder: 1, parentId: f1)");
    EXPECT_EQ(Note().toString(), "Note(id: null, title: , isFolder: 0, parentId: 0)");
}
