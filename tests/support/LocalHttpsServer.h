#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QSslConfiguration>
#include <QString>
#include <QTemporaryDir>
#include <utility>

// A local HTTPS server for network tests, with a throwaway certificate authority that only
// sslConfiguration() trusts. The primary origin answers by path (see local_https_server.py): "/status/<code>",
// "/hang", "/cut" (a 200 whose body breaks off), "/drip/<milliseconds>" (a 200 whose long body comes one byte at a
// time), "/redirect/<code>/other/<path>" to a second origin that only counts what reaches it,
// "/redirect/<code>/same/<path>" and "/file/<name>" for files given to addFile().
class LocalHttpsServer {
public:
    enum class Origin { primary, other };

    struct Request {
        Origin origin = Origin::primary;
        QByteArray method;
        QString path;
        QList<std::pair<QByteArray, QByteArray>> headers;
        QByteArray body;

        // The value of the first header of that name, compared without case.
        QByteArray header(const QByteArray& name) const;
    };

    LocalHttpsServer();
    ~LocalHttpsServer();
    LocalHttpsServer(const LocalHttpsServer&) = delete;
    LocalHttpsServer& operator=(const LocalHttpsServer&) = delete;

    // Empty once the server runs; otherwise what went wrong while starting it.
    const QString& startFailure() const { return m_startFailure; }

    // "https://127.0.0.1:<port>" followed by the path, which starts with "/".
    QString address(const QString& path) const;
    // Trusts the throwaway authority and nothing else.
    QSslConfiguration sslConfiguration() const;
    void addFile(const QString& name, const QByteArray& contents);

    // Everything recorded since the last clearRecords().
    QList<Request> requests() const;
    int connectionCount(Origin origin) const;
    void clearRecords();

    // A port on 127.0.0.1 where nothing listens.
    static quint16 refusedPort();

private:
    bool makeCertificates();
    QList<QJsonObject> records() const;
    QString path(const QString& name) const { return m_folder.filePath(name); }

    QTemporaryDir m_folder;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_startFailure;
};
