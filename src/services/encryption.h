#pragma once

#include <QByteArray>
#include <QString>

namespace lumenbox {

// The services container: "BINARYSTREAM", flags (bit 0 compressed, bit 1 encrypted),
// the cipher method when encrypted, then the payload. Compressed payloads are a
// 32-bit little-endian length and a zlib stream; encrypted ones run a block cipher
// in a feedback chaining mode over 4096-byte pieces. Inside is a ZIP archive.
class TEncryption
{
public:
    enum Method { NoCipher = 0, TripleDes = 1, Blowfish = 2, Twofish = 3, Rijndael = 4 };

    // The key comes from the "services_key" option, DefaultKeyText() when unset.
    TEncryption();
    explicit TEncryption(const QString &keyText);

    static QString DefaultKeyText();

    // The method Encode uses.
    int CipherMethod = Twofish;

    // Container -> archive bytes. `sourceName` names the file in error messages.
    // Throws Error; never reads outside `container`, and refuses a compressed
    // payload that claims more than kMaxServicesFile bytes (serviceslimits.h).
    QByteArray Decode(const QByteArray &container, const QString &sourceName) const;

    // Archive bytes -> container with CipherMethod (0: not encrypted).
    QByteArray Encode(const QByteArray &archive, bool compress) const;

private:
    QString m_keyText;
};

} // namespace lumenbox
