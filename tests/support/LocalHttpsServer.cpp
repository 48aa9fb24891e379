#include "support/LocalHttpsServer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslCertificate>
#include <QStandardPaths>
#include <QTcpServer>

namespace {

bool run(const QString& program, const QStringList& arguments, const QString& folder, QString& failure)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        failure = program + QStringLiteral(" failed: ") + QString::fromUtf8(process.readAll());
        return false;
    }
    return true;
}

} // namespace

QByteArray LocalHttpsServer::Request::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

LocalHttpsServer::LocalHttpsServer()
{
    if (!m_folder.isValid()) {
        m_startFailure = QStringLiteral("no temporary folder");
        return;
    }
    if (!makeCertificates())
        return;
    QDir(m_folder.path()).mkdir(QStringLiteral("files"));
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    m_process.start(python,
                    {QStringLiteral(MORROWLARK_TEST_SUPPORT_DIR "/local_https_server.py"), QStringLiteral("--cert"),
                     path(QStringLiteral("server.crt")), QStringLiteral("--key"), path(QStringLiteral("server.key")),
                     QStringLiteral("--log"), path(QStringLiteral("log.jsonl")), QStringLiteral("--files"),
                     path(QStringLiteral("files"))});
    if (!m_process.waitForStarted(30000) || !m_process.waitForReadyRead(60000)) {
        m_startFailure =
            QStringLiteral("the server did not start: ") + QString::fromUtf8(m_process.readAllStandardError());
        return;
    }
    const QList<QByteArray> words = m_process.readLine().trimmed().split(' ');
    if (words.size() != 3 || words[0] != "ready") {
        m_startFailure = QStringLiteral("the server did not report its ports");
        return;
    }
    m_port = words[1].toUShort();
}

LocalHttpsServer::~LocalHttpsServer()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // The server ends when its standard input closes.
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}

bool LocalHttpsServer::makeCertificates()
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    const QString folder = m_folder.path();
    QFile extensions(path(QStringLiteral("server.ext")));
    if (!extensions.open(QIODevice::WriteOnly)) {
        m_startFailure = QStringLiteral("cannot write the certificate extensions");
        return false;
    }
    extensions.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
    extensions.close();
    const QStringList ecKey{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    return run(openssl,
               QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ecKey +
                   QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"),
                               QStringLiteral("ca.crt"), QStringLiteral("-days"), QStringLiteral("2"),
                               QStringLiteral("-subj"), QStringLiteral("/CN=Morrowlark Test Authority")},
               folder, m_startFailure) &&
           run(openssl,
               QStringList{QStringLiteral("req")} + ecKey +
                   QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"), QStringLiteral("-out"),
                               QStringLiteral("server.csr"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")},
               folder, m_startFailure) &&
           run(openssl,
               {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), QStringLiteral("server.csr"),
                QStringLiteral("-CA"), QStringLiteral("ca.crt"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                QStringLiteral("-CAcreateserial"), QStringLiteral("-days"), QStringLiteral("2"),
                QStringLiteral("-extfile"), QStringLiteral("server.ext"), QStringLiteral("-out"),
                QStringLiteral("server.crt")},
               folder, m_startFailure);
}

QString LocalHttpsServer::address(const QString& path) const
{
    return QStringLiteral("https://127.0.0.1:%1%2").arg(m_port).arg(path);
}

QSslConfiguration LocalHttpsServer::sslConfiguration() const
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates(QSslCertificate::fromPath(path(QStringLiteral("ca.crt"))));
    return configuration;
}

void LocalHttpsServer::addFile(const QString& name, const QByteArray& contents)
{
    QFile file(QDir(path(QStringLiteral("files"))).filePath(name));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(contents);
}

QList<QJsonObject> LocalHttpsServer::records() const
{
    QFile log(path(QStringLiteral("log.jsonl")));
    QList<QJsonObject> records;
    if (!log.open(QIODevice::ReadOnly))
        return records;
    for (const QByteArray& line : log.readAll().split('\n')) {
        const QJsonDocument document = QJsonDocument::fromJson(line);
        if (document.isObject())
            records.append(document.object());
    }
    return records;
}

QList<LocalHttpsServer::Request> LocalHttpsServer::requests() const
{
    QList<Request> requests;
    for (const QJsonObject& record : records()) {
        if (record.value(QStringLiteral("event")).toString() != QStringLiteral("request"))
            continue;
        Request request;
        request.origin = record.value(QStringLiteral("origin")).toString() == QStringLiteral("other") ? Origin::other
                                                                                                      : Origin::primary;
        request.method = record.value(QStringLiteral("method")).toString().toUtf8();
        request.path = record.value(QStringLiteral("path")).toString();
        for (const QJsonValue header : record.value(QStringLiteral("headers")).toArray()) {
            const QJsonArray pair = header.toArray();
            request.headers.append({pair.at(0).toString().toUtf8(), pair.at(1).toString().toUtf8()});
        }
        request.body = QByteArray::fromBase64(record.value(QStringLiteral("body")).toString().toLatin1());
        requests.append(request);
    }
    return requests;
}

int LocalHttpsServer::connectionCount(Origin origin) const
{
    const QString name = origin == Origin::other ? QStringLiteral("other") : QStringLiteral("primary");
    int count = 0;
    for (const QJsonObject& record : records()) {
        if (record.value(QStringLiteral("event")).toString() == QStringLiteral("connection") &&
            record.value(QStringLiteral("origin")).toString() == name)
            ++count;
    }
    return count;
}

void LocalHttpsServer::clearRecords()
{
    QFile log(path(QStringLiteral("log.jsonl")));
    if (log.exists())
        log.resize(0);
}

quint16 LocalHttpsServer::refusedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}
