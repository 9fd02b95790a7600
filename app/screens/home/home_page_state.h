#pragma once

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// The home page's start-up: it runs the configuration service for as long as
// it lives and asks for the window placement once the first check has ended.
class HomePageState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl websiteUrl READ websiteUrl CONSTANT)

public:
    explicit HomePageState(QObject *parent = nullptr);
    ~HomePageState() override;

    // The product web site when it is a secure address, else empty.
    static QUrl websiteUrl();

    // Starts the configuration service and waits (without a time limit) for
    // its first check to end.
    Q_INVOKABLE void start();
    // Opens the product web site in the browser; false when there is none.
    Q_INVOKABLE bool openWebsite() const;

signals:
    // Maximise (true) or centre (false), as "start_max_window" says.
    void windowPlacementRequested(bool maximize);

private:
    void placeWindow();

    bool m_waiting = false;
};
