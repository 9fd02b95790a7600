#include "account_startup.h"

#include "account_logging.h"
#include "auth_service.h"
#include "device_service.h"

#include <QPointer>

QCoro::Task<void> runAccountStartup(AuthService &auth) {
    QPointer<AuthService> service(&auth);
    try {
        co_await auth.initialize();
    } catch (const std::exception &) {
        co_return; // the app goes on without accounts for this run
    }
    // Without a backend address nothing is sent anywhere.
    if (!service || !service->isAvailable() || service->isAuthenticated())
        co_return;
    DeviceService device(service->client());
    co_await device.recordDeviceAccess();
}

void startAccountServices() {
    runAccountStartup(AuthService::instance());
}
