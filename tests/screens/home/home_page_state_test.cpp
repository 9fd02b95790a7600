#include "home_page_state.h"

#include "app_setting.h"
#include "background_service.h"
#include "temp_home.h"

#include <QSignalSpy>
#include <QTest>

class HomePageStateTest : public TempHomeTest {};

TEST_F(HomePageStateTest, PlacesTheWindowOnceTheConfigurationIsReady) {
    for (const bool maximize : {false, true}) {
        AppSetting::setUserBoolConfig("start_max_window", maximize);
        HomePageState state;
        QSignalSpy placement(&state, &HomePageState::windowPlacementRequested);
        state.start();
        EXPECT_TRUE(BackgroundService::instance().isRunning());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !placement.isEmpty(); }, 10000));
        EXPECT_TRUE(BackgroundService::instance().isInitialized());
        EXPECT_EQ(placement.size(), 1);
        EXPECT_EQ(placement.at(0).at(0).toBool(), maximize);
    }
    EXPECT_FALSE(BackgroundService::instance().isRunning()); // stopped with the page
}

TEST(HomePageState, WebsiteMustBeASecureAddress) {
    // The build leaves the address empty by default: the logo button then opens nothing.
    const QUrl url = HomePageState::websiteUrl();
    EXPECT_TRUE(url.isEmpty() || url.scheme() == "https");
}
