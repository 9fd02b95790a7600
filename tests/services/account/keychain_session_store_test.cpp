#include "keychain_session_store.h"

#include "await_task.h"
#include "temp_home.h"

#include <QUuid>

// Works both where a keychain service runs and where none does (as on a bare
// build machine): the session is kept and read back, or it is reported as not kept.
TEST(KeychainSessionStore, KeepsTheSessionOrSaysItCannot) {
    KeychainSessionStore store(QStringLiteral("Verbisle tests"),
                               QUuid::createUuid().toString(QUuid::WithoutBraces));
    const bool kept = awaitTask(store.save("{\"session\":1}"), 60000);
    const auto loaded = awaitTask(store.load(), 60000);
    if (kept) {
        ASSERT_TRUE(loaded);
        EXPECT_EQ(*loaded, "{\"session\":1}");
    } else {
        EXPECT_FALSE(loaded);
    }
    awaitTask(store.clear(), 60000);
    EXPECT_FALSE(awaitTask(store.load(), 60000));
}
