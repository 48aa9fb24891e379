#pragma once

#include <QByteArrayView>
#include <QString>

struct evp_md_ctx_st;

// A streamed SHA-256 through libcrypto, which uses the processor's SHA instructions where it has them: twice as
// fast as QCryptographicHash on the gigabytes that an export with attachments reads.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void addData(QByteArrayView data);
    // Forgets everything added.
    void reset();
    // The digest of everything added, as 64 lower-case hexadecimal digits; the hash starts afresh afterwards.
    QString hexResult();

private:
    evp_md_ctx_st* m_context;
};
