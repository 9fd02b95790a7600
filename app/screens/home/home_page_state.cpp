/*
 * Starts the background service and asks the window to place itself once the service is
 * initialized, maximized or not by the user's setting. start() sets m_waiting, so placement
 * happens exactly once, either at once or from the initializedChanged handler. The service is
 * stopped when this state is destroyed.
 */
#include "home_page_state.h"

#include "app_setting.h"
#include "background_service.h"
#include "build_settings.h"

#include <QDesktopServices>

HomePageState::HomePageState(QObject *parent)
    : QObject(parent) {
    connect(&BackgroundService::instance(), &BackgroundService::initializedChanged, this, [this] {
        // Only a start() still waiting places the window; a later initializedChanged does nothing.
        if (m_waiting && BackgroundService::instance().isInitialized())
            placeWindow();
    });
}

HomePageState::~HomePageState() {
    BackgroundService::instance().stop();
}

QUrl HomePageState::websiteUrl() {
    const QUrl url(QString::fromUtf8(BuildSettings::websiteUrl));
    // An address with any scheme but https gives an empty URL, which openWebsite refuses.
    return url.scheme() == QStringLiteral("https") ? url : QUrl();
}

void HomePageState::start() {
    BackgroundService::instance().start();
    m_waiting = true;
    if (BackgroundService::instance().isInitialized())
        placeWindow();
}

void HomePageState::placeWindow() {
    m_waiting = false;
    emit windowPlacementRequested(
        AppSetting::getUserBoolConfig(QStringLiteral("start_max_window"), false));
}

bool HomePageState::openWebsite() const {
    const QUrl url = websiteUrl();
    return !url.isEmpty() && QDesktopServices::openUrl(url);
}
