/*
 * Declares a QObject singleton that checks remotely managed settings and a default model list over
 * the network, using coroutine tasks and a repeating timer. It publishes an initialized flag and a
 * status text as notifying properties, and emits checkFinished after every check, whatever its
 * outcome. Requests go through a network manager held by pointer. Each request returns a Response
 * that holds the HTTP status and the parsed JSON body.
 */
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

// Keeps the remotely managed settings and the default model list up to date:
// one check at start, then one every 30 minutes.
class BackgroundService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool initialized READ isInitialized NOTIFY initializedChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)

public:
    explicit BackgroundService(QObject *parent = nullptr);
    ~BackgroundService() override;

    static BackgroundService &instance();

    void start();
    void stop();
    // Reports only whether the periodic timer is active, not whether a check is running at this
    // moment.
    bool isRunning() const { return m_timer.isActive(); }

    bool isInitialized() const { return m_initialized; }
    QString statusText() const { return m_statusText; }

    static bool isModelsExist();
    QCoro::Task<void> doDownloadConfig(bool modelsExist);
    QCoro::Task<bool> processConfig(const nlohmann::ordered_json &json, bool modelsExist);
    static bool processModels(const nlohmann::ordered_json &json, qint64 version);

    // 1800 seconds, the 30-minute period between checks, in the milliseconds QTimer takes.
    static constexpr int kCheckIntervalMs = 1800 * 1000;
    // A 30-second limit for each transfer, in milliseconds.
    static constexpr int kTransferTimeoutMs = 30 * 1000;

signals:
    void initializedChanged();
    void statusTextChanged();
    // One configuration check ended, whatever its outcome.
    void checkFinished();

private:
    // Ordered JSON keeps an object's keys in the order the body listed them, not sorted.
    struct Response {
        int status = 0;
        nlohmann::ordered_json json;
    };

    QCoro::Task<void> runCheck();
    QCoro::Task<bool> attemptConfig(const QString &url, const QString &progressText,
                                    bool modelsExist);
    QCoro::Task<void> downloadModels(bool modelsExist);
    QCoro::Task<bool> attemptModels(const QString &url, qint64 version);
    QCoro::Task<Response> get(const QString &url);
    void finish();
    void setInitialized();
    void setStatusText(const QString &text);

    QNetworkAccessManager *m_network;
    QTimer m_timer;
    bool m_initialized = false;
    QString m_statusText;
};
