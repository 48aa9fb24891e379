/*
 * Keeps one libcrypto digest context for the object's whole lifetime, set up for SHA-256 when the
 * object is built, again by reset, and again after each result.
 */
#include "Export/Sha256.h"

#include <QByteArray>
#include <new>
#include <openssl/evp.h>

namespace {

void begin(EVP_MD_CTX* context)
{
    if (EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1)
        throw std::bad_alloc();
}

} // namespace

Sha256::Sha256() : m_context(EVP_MD_CTX_new())
{
    if (!m_context)
        throw std::bad_alloc();
    begin(m_context);
}

Sha256::~Sha256()
{
    EVP_MD_CTX_free(m_context);
}

void Sha256::addData(QByteArrayView data)
{
    EVP_DigestUpdate(m_context, data.data(), static_cast<size_t>(data.size()));
}

void Sha256::reset()
{
    begin(m_context);
}

QString Sha256::hexResult()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_context, digest, &length);
    // Finalising leaves the context unable to take more data, so it is set up again before the
    // digest is returned.
    begin(m_context);
    return QString::fromLatin1(
        QByteArray::fromRawData(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length)).toHex());
}
