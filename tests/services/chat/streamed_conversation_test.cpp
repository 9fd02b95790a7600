#include "streamed_conversation.h"

#include <gtest/gtest.h>

namespace {

const MessageRecord kQuestion{QStringLiteral("user"), QStringLiteral("Why?"), 1, {}, {}, {}, {}};

MessageRecord replyWith(const QString &text) {
    return {QStringLiteral("assistant"), text, 1, QStringLiteral("m1"),
            QStringLiteral("Model"),     {},   {}};
}

} // namespace

// Whatever the saves in between and whoever still holds them, the stored form
// is always the plain encoding of the records as they stand.
TEST(StreamedConversation, EverySaveIsTheEncodingOfTheRecordsSoFar) {
    const QStringList pieces = {QStringLiteral("Plain "),       QStringLiteral("\"quoted\" \\ "),
                                QStringLiteral("line\nfeed\t"), QStringLiteral("\x01 control "),
                                QStringLiteral("héllo 世界 "),  QStringLiteral("😀 end")};
    for (const bool holdEverySave : {false, true}) {
        SCOPED_TRACE(holdEverySave ? "saves still held" : "saves let go");
        StreamedConversation streamed;
        streamed.start({kQuestion}, replyWith(QString()));
        EXPECT_FALSE(streamed.hasText());
        QString text;
        QList<QByteArray> held;
        for (const QString &piece : pieces) {
            streamed.append(piece);
            text += piece;
            MessageRecord interrupted = replyWith(text);
            interrupted.error = true;
            interrupted.errorDetail = QStringLiteral("cut");
            const QByteArray saved = streamed.text(interrupted);
            EXPECT_EQ(saved, encodeMessageRecords({kQuestion, interrupted}));
            if (holdEverySave)
                held.append(saved);
        }
        EXPECT_TRUE(streamed.hasText());
        EXPECT_EQ(streamed.text(replyWith(text)),
                  encodeMessageRecords({kQuestion, replyWith(text)}));
        // What an earlier save handed out is never changed afterwards.
        for (const QByteArray &saved : held)
            EXPECT_TRUE(saved.endsWith("\"errorDetail\":\"cut\"}]"));
    }
}

TEST(StreamedConversation, AReplyWithNoRecordsBeforeItStandsAlone) {
    StreamedConversation streamed;
    streamed.start({}, replyWith(QString()));
    streamed.append(QStringLiteral("only"));
    EXPECT_EQ(streamed.text(replyWith(QStringLiteral("only"))),
              encodeMessageRecords({replyWith(QStringLiteral("only"))}));
    streamed.reset();
    EXPECT_FALSE(streamed.isActive());
    streamed.append(QStringLiteral("ignored"));
    EXPECT_FALSE(streamed.hasText());
}
