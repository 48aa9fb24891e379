// A program that starts as the application does, its log first of all, and then does what its arguments say, for the
// tests of what becomes of that log when a launcher hands it closed descriptors, a pipe whose reader went away or one
// that no one reads:
//   decode WORKER REPORT FILE...  decodes each file through that worker program as the application does, logging a line
//                                 after each, and writes into REPORT what descriptors 0 to 2 are while a worker runs
//                                 and what each file gave
//   warn TEXT...                  logs each text as a warning; then, when descriptor 3 is open, moves its error output
//                                 there and logs "next"
//   fatal                         ends with a fatal message

#include "Platform/DecodingWorkers.h"
#include "Utilities/LogOutput.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

int decode(const QStringList& arguments)
{
    DecodingWorkers workers(arguments.value(0), DecodingWorkers::Limits(), 1);
    QStringList report;
    for (const QString& file : arguments.mid(2)) {
        const DecodingWorkers::FileOutcome outcome =
            workers.decodeFile(QFileInfo(file).absoluteFilePath(), {64, 64}, [](const QString&) { return true; });
        if (report.isEmpty()) {
            for (int descriptor = 0; descriptor <= 2; ++descriptor)
                report.append(QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(descriptor)));
        }
        report.append(outcome.ending == DecodingWorkers::Ending::answered && !outcome.image.isNull()
                          ? QStringLiteral("drawn")
                          : QStringLiteral("not drawn: ") + outcome.reason);
        qWarning("Decoded one more file");
    }
    QFile output(arguments.value(1));
    if (!output.open(QIODevice::WriteOnly))
        return 1;
    output.write(report.join(u'\n').toUtf8());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    LogOutput::install();
    // Ending with a fatal message is what a test asks of it, not a crash to keep a picture of.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const QString mode = arguments.value(1);
    if (mode == QLatin1String("fatal"))
        qFatal("The last words");
    if (mode == QLatin1String("decode"))
        return decode(arguments.mid(2));
    if (mode != QLatin1String("warn"))
        return 2;
    for (const QString& text : arguments.mid(2))
        qWarning("%s", qUtf8Printable(text));
    if (::fcntl(3, F_GETFD) >= 0) {
        ::dup2(3, STDERR_FILENO);
        qWarning("next");
    }
    return 0;
}
