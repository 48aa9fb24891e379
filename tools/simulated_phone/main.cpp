// Plays the phone app against a running send: connects to a host and port, asks for the code shown on the
// computer, and saves every file it receives into a folder.

#include "simulated_phone/SimulatedPhone.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>
#include <cstdio>

namespace {

// Ten minutes in milliseconds, used for every message after the first and for each file's data;
// the connect and the first reply use SimulatedPhone's default.
constexpr int kWaitForFiles = 10 * 60 * 1000;

// Prints the text to stderr and returns 1, so main can exit with return fail(...).
int fail(const QString& text)
{
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
    return 1;
}

// A name from the network is kept only as a plain file name inside the folder.
bool isPlainFileName(const QString& name)
{
    // Rejects empty names, "." and "..", either path separator, and embedded NUL; for example,
    // "../x.zip" and "a/b" are refused while "chat.zip" is kept.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    // The program name plus host, port and folder are required and the device name is optional, so
    // only 4 or 5 arguments pass.
    if (arguments.size() < 4 || arguments.size() > 5) {
        std::fputs("usage: simulated_phone HOST PORT FOLDER [DEVICE-NAME]\n", stderr);
        return 2;
    }
    // A text that is not a literal address, such as a host name, leaves the address null, and it
    // is rejected below.
    const QHostAddress host(arguments.at(1));
    bool portValid = false;
    // portValid is false for text that is not a number in the 0 to 65535 range.
    const quint16 port = arguments.at(2).toUShort(&portValid);
    const QDir folder(arguments.at(3));
    if (host.isNull() || !portValid || !folder.exists())
        return fail(QStringLiteral("Give an IP address, a port and an existing folder."));

    SimulatedPhone phone;
    if (!phone.connectTo(host, port))
        return fail(QStringLiteral("Couldn't connect: ") + phone.errorString());
    QJsonObject hello{{QStringLiteral("t"), QStringLiteral("hello")}};
    if (arguments.size() == 5)
        hello.insert(QStringLiteral("device"), arguments.at(4));
    phone.sendMessage(hello);

    QTextStream input(stdin);
    std::optional<QJsonObject> message = phone.expectMessage();
    // The loop runs until expectMessage returns nothing: a timeout, a closed stream, a bad frame,
    // or a frame that is not a JSON object.
    while (message) {
        const QString type = message->value(QStringLiteral("t")).toString();
        // "denied" prompts again just like "code_required", so the user can retry the code for as
        // long as the computer keeps asking.
        if (type == QLatin1String("code_required") || type == QLatin1String("denied")) {
            if (type == QLatin1String("denied"))
                std::puts("Wrong code.");
            std::fputs("Code shown on the computer: ", stdout);
            std::fflush(stdout);
            const QString code = input.readLine().trimmed();
            phone.sendMessage({{QStringLiteral("t"), QStringLiteral("code")}, {QStringLiteral("code"), code}});
        } else if (type == QLatin1String("accepted")) {
            std::puts("Paired; waiting for the files.");
        } else if (type == QLatin1String("begin")) {
            std::printf("Receiving %d files.\n", message->value(QStringLiteral("count")).toInt());
        } else if (type == QLatin1String("archive")) {
            const QString name = message->value(QStringLiteral("name")).toString();
            // The file's bytes arrive as the frame after the archive message and are read before
            // the name is checked.
            const std::optional<QByteArray> data = phone.expectData(kWaitForFiles);
            if (!data)
                return fail(QStringLiteral("The file ") + name + QStringLiteral(" did not arrive."));
            if (!isPlainFileName(name))
                return fail(QStringLiteral("Refusing the file name ") + name);
            // QSaveFile writes to a temporary file and replaces the target only on commit, so a
            // failed save leaves no partial file under the name.
            QSaveFile file(folder.filePath(name));
            if (!file.open(QIODevice::WriteOnly) || file.write(*data) != data->size() || !file.commit())
                return fail(QStringLiteral("Couldn't save ") + name + QStringLiteral(": ") + file.errorString());
            std::printf("Saved %s (%lld bytes).\n", name.toUtf8().constData(), static_cast<long long>(data->size()));
        } else if (type == QLatin1String("done")) {
            // "bye" is queued before finish, so the end of the stream follows it.
            phone.sendMessage({{QStringLiteral("t"), QStringLiteral("bye")}});
            phone.finish();
            std::puts("Done.");
            return 0;
        } else if (type == QLatin1String("error")) {
            return fail(message->value(QStringLiteral("message")).toString());
        }
        // Message types not handled above fall through to here and are skipped.
        message = phone.expectMessage(kWaitForFiles);
    }
    return fail(QStringLiteral("The computer stopped answering."));
}
