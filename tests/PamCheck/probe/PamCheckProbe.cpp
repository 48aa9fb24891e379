#include "Platform/PamPasswordCheck.h"

#include <QFile>

#include <cstdio>

// Checks the password read from standard input against the service folder given as the only argument and
// prints the result's name.
int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        return 2;
    QByteArray password = input.readAll();
    const PamPasswordCheck check(QString::fromLocal8Bit(argv[1]));
    const char* name = "failed";
    switch (check.check(password)) {
    case PamPasswordCheck::Result::authenticated:
        name = "authenticated";
        break;
    case PamPasswordCheck::Result::wrongPassword:
        name = "wrongPassword";
        break;
    case PamPasswordCheck::Result::notInstalled:
        name = "notInstalled";
        break;
    case PamPasswordCheck::Result::unavailable:
        name = "unavailable";
        break;
    case PamPasswordCheck::Result::failed:
        break;
    case PamPasswordCheck::Result::accountRefused:
        name = "accountRefused";
        break;
    }
    std::printf("%s%s\n", name, password.isEmpty() ? "" : " (password kept)");
    return 0;
}
