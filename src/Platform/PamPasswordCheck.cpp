#include "Platform/PamPasswordCheck.h"

#include "Utilities/MorrowlarkLog.h"

#include <QFileInfo>

#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <security/pam_appl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Conversation {
    const QByteArray* password = nullptr;
    bool answered = false;
    bool refusedPrompt = false;
};

void wipe(void* bytes, std::size_t size)
{
    if (bytes && size > 0)
        explicit_bzero(bytes, size);
}

void freeResponses(pam_response* responses, int count)
{
    for (int index = 0; index < count; ++index) {
        if (char* text = responses[index].resp) {
            wipe(text, std::strlen(text));
            std::free(text);
        }
    }
    std::free(responses);
}

// Answers the first echo-off prompt with the password and nothing else, so a second factor, a new-password
// prompt or a visible prompt is never fed the password.
extern "C" int converse(int count, const pam_message** messages, pam_response** responses, void* data)
{
    auto* conversation = static_cast<Conversation*>(data);
    if (count <= 0 || !messages || !responses || !conversation)
        return PAM_CONV_ERR;
    auto* replies = static_cast<pam_response*>(std::calloc(static_cast<std::size_t>(count), sizeof(pam_response)));
    if (!replies)
        return PAM_BUF_ERR;
    for (int index = 0; index < count; ++index) {
        const int style = messages[index]->msg_style;
        if (style == PAM_TEXT_INFO || style == PAM_ERROR_MSG)
            continue;
        if (style != PAM_PROMPT_ECHO_OFF || conversation->answered) {
            conversation->refusedPrompt = true;
            freeResponses(replies, count);
            return PAM_CONV_ERR;
        }
        const QByteArray& password = *conversation->password;
        auto* copy = static_cast<char*>(std::malloc(static_cast<std::size_t>(password.size()) + 1));
        if (!copy) {
            freeResponses(replies, count);
            return PAM_BUF_ERR;
        }
        std::memcpy(copy, password.constData(), static_cast<std::size_t>(password.size()));
        copy[password.size()] = '\0';
        replies[index].resp = copy;
        conversation->answered = true;
    }
    *responses = replies;
    return PAM_SUCCESS;
}

PamPasswordCheck::Result resultOf(int code)
{
    switch (code) {
    case PAM_SUCCESS:
        return PamPasswordCheck::Result::authenticated;
    case PAM_AUTH_ERR:
        return PamPasswordCheck::Result::wrongPassword;
    case PAM_SERVICE_ERR:
    case PAM_SYSTEM_ERR:
    case PAM_BUF_ERR:
    case PAM_AUTHINFO_UNAVAIL:
    case PAM_USER_UNKNOWN:
        return PamPasswordCheck::Result::unavailable;
    default:
        return PamPasswordCheck::Result::failed;
    }
}

// The account of the process, never $USER, which anyone starting the process can set.
std::string currentUserName()
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name)
        return {};
    return found->pw_name;
}

} // namespace

PamPasswordCheck::PamPasswordCheck() : PamPasswordCheck(defaultServiceDirectory()) {}

PamPasswordCheck::PamPasswordCheck(QString serviceDirectory) : m_serviceDirectory(std::move(serviceDirectory)) {}

QString PamPasswordCheck::serviceName()
{
    return QStringLiteral("morrowlark");
}

QString PamPasswordCheck::defaultServiceDirectory()
{
    return QStringLiteral("/etc/pam.d");
}

bool PamPasswordCheck::isServiceInstalled() const
{
    return QFileInfo(m_serviceDirectory + QLatin1Char('/') + serviceName()).isFile();
}

PamPasswordCheck::Result PamPasswordCheck::check(QByteArray& password) const
{
    struct Wiper {
        QByteArray& bytes;
        ~Wiper()
        {
            wipe(bytes.data(), static_cast<std::size_t>(bytes.size()));
            bytes.clear();
        }
    } wiper{password};

    // Without our own service file PAM would fall back to "other", which may let anyone in.
    if (!isServiceInstalled()) {
        qCWarning(MorrowlarkLog::app, "The PAM service file %s is missing; the library cannot be unlocked",
                  qUtf8Printable(m_serviceDirectory + QLatin1Char('/') + serviceName()));
        return Result::notInstalled;
    }
    if (password.isEmpty() || password.contains('\0'))
        return Result::failed;
    const std::string user = currentUserName();
    if (user.empty())
        return Result::unavailable;

    Conversation conversation;
    conversation.password = &password;
    const pam_conv callbacks{&converse, &conversation};
    pam_handle_t* handle = nullptr;
    const QByteArray service = serviceName().toUtf8();
    const int started = pam_start(service.constData(), user.c_str(), &callbacks, &handle);
    if (started != PAM_SUCCESS) {
        if (handle)
            pam_end(handle, started);
        return Result::unavailable;
    }
    const int code = pam_authenticate(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
    if (conversation.refusedPrompt || code != PAM_SUCCESS) {
        pam_end(handle, code);
        return conversation.refusedPrompt ? Result::failed : resultOf(code);
    }
    // Whatever the account stack answers, a refusal is no wrong password: trying again would not help.
    const int account = pam_acct_mgmt(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
    pam_end(handle, account);
    if (conversation.refusedPrompt)
        return Result::failed;
    return account == PAM_SUCCESS ? Result::authenticated : Result::accountRefused;
}
