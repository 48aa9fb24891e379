#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTimeZone>
#include <ctime>

#include <fcntl.h>
#include <unistd.h>

void TestSupport::pinTestEnvironment()
{
    qputenv("TZ", "America/New_York");
    qputenv("LANG", "en_US.UTF-8");
    qputenv("LC_ALL", "en_US.UTF-8");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::tzset();
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
}

QString TestSupport::fixturePath(const QString& relativePath)
{
    return QDir(QStringLiteral(MORROWLARK_FIXTURES_DIR)).filePath(relativePath);
}

QByteArray TestSupport::readFixture(const QString& relativePath)
{
    QFile file(fixturePath(relativePath));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QDateTime TestSupport::instant(const QString& isoText)
{
    return QDateTime::fromString(isoText, Qt::ISODateWithMs).toUTC();
}

void TestSupport::writeFuzzSeed(const QString& target, const QString& name, const QByteArray& bytes)
{
    const QString root = qEnvironmentVariable("MORROWLARK_FUZZ_SEEDS");
    if (root.isEmpty())
        return;
    const QString folder = QDir(root).filePath(target);
    QDir().mkpath(folder);
    QFile file(QDir(folder).filePath(name));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

void TestSupport::enterPrivateHome(const QString& folder)
{
    const QDir home(folder);
    qputenv("HOME", folder.toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
}

void TestSupport::copyFixtureContacts(const QString& targetFolder)
{
    const QDir source(fixturePath(QStringLiteral("contacts")));
    const QDir target(targetFolder);
    QDirIterator files(source.path(), {QStringLiteral("*.vcf")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        const QString copy = target.filePath(source.relativeFilePath(path));
        QDir().mkpath(QFileInfo(copy).path());
        QFile::copy(path, copy);
    }
}

qsizetype TestSupport::fillPipe(int writer)
{
    ::fcntl(writer, F_SETFL, ::fcntl(writer, F_GETFL) | O_NONBLOCK);
    // At most PIPE_BUF a write, which a pipe takes whole or refuses, so that it ends up full to the byte.
    const QByteArray block(4096, 'x');
    qsizetype filled = 0;
    for (ssize_t written = 0; (written = ::write(writer, block.constData(), size_t(block.size()))) > 0;)
        filled += written;
    ::fcntl(writer, F_SETFL, ::fcntl(writer, F_GETFL) & ~O_NONBLOCK);
    return filled;
}
