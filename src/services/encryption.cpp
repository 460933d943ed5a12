/*
 * Reads and writes the services container around a ZIP archive. Decode checks the 12-byte magic,
 * reads the flag word and, for encrypted data, the method word, then decrypts the payload before
 * inflating it; Encode runs the same steps in reverse order and refuses archives above
 * kMaxServicesFile. makeCipher turns hex key text into bytes and picks a BlockCipher, and runChain
 * applies the feedback chaining mode in place with that cipher. inflateExactly bounds memory by
 * the declared length and grows its output only as the stream yields data.
 */
#include "encryption.h"

#include "error.h"
#include "serviceslimits.h"
#include "settingsstore.h"

#include <nettle/aes.h>
#include <nettle/blowfish.h>
#include <nettle/twofish.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace lumenbox {

namespace {

// Only the first kMagicSize bytes, without the terminating zero, are compared by Decode and
// written by Encode.
constexpr char kMagic[] = "BINARYSTREAM";
constexpr qsizetype kMagicSize = 12;
// Bits of the header's flag word; Decode throws when any other bit is set.
constexpr quint32 kCompressed = 1;
constexpr quint32 kEncrypted = 2;
// The piece length of runChain; it is a multiple of 8- and 16-byte blocks, so only the last piece
// of the data can end in a partial block.
constexpr qsizetype kPiece = 4096;
// The inflated payload is the archive, bounded like the services file it came in
// (serviceslimits.h). The output grows by this much at a time as the stream
// actually produces data, so a declared length alone allocates nothing.
constexpr qsizetype kInflateStep = 64 << 10;

// One-block operations that runChain builds its chaining on; each implementation sets up its key
// schedule in its constructor and keeps it for the object's life.
class BlockCipher
{
public:
    virtual ~BlockCipher() = default;
    virtual size_t blockSize() const = 0;
    virtual void encrypt(uint8_t *dst, const uint8_t *src) const = 0;
    virtual void decrypt(uint8_t *dst, const uint8_t *src) const = 0;
};

class BlowfishCipher : public BlockCipher
{
public:
    explicit BlowfishCipher(const QByteArray &key)
    {
        blowfish_set_key(&m_ctx, size_t(key.size()), bytes(key));
    }
    size_t blockSize() const override { return BLOWFISH_BLOCK_SIZE; }
    void encrypt(uint8_t *dst, const uint8_t *src) const override
    {
        blowfish_encrypt(&m_ctx, BLOWFISH_BLOCK_SIZE, dst, src);
    }
    void decrypt(uint8_t *dst, const uint8_t *src) const override
    {
        blowfish_decrypt(&m_ctx, BLOWFISH_BLOCK_SIZE, dst, src);
    }
    // Also used by the other ciphers to pass key bytes to nettle as unsigned bytes.
    static const uint8_t *bytes(const QByteArray &b)
    {
        return reinterpret_cast<const uint8_t *>(b.constData());
    }

private:
    blowfish_ctx m_ctx;
};

class TwofishCipher : public BlockCipher
{
public:
    explicit TwofishCipher(const QByteArray &key)
    {
        // Shorter keys are zero-padded to the next Twofish key size by the key rule.
        twofish_set_key(&m_ctx, size_t(key.size()), BlowfishCipher::bytes(key));
    }
    size_t blockSize() const override { return TWOFISH_BLOCK_SIZE; }
    void encrypt(uint8_t *dst, const uint8_t *src) const override
    {
        twofish_encrypt(&m_ctx, TWOFISH_BLOCK_SIZE, dst, src);
    }
    void decrypt(uint8_t *dst, const uint8_t *src) const override
    {
        twofish_decrypt(&m_ctx, TWOFISH_BLOCK_SIZE, dst, src);
    }

private:
    twofish_ctx m_ctx;
};

class AesCipher : public BlockCipher
{
public:
    // Takes the key by value so it can be extended: makeCipher passes at most 32 bytes, and zero
    // bytes fill it up to 32, so a 16-byte key becomes the first half of a 256-bit key.
    explicit AesCipher(QByteArray key)
    {
        key.append(QByteArray(AES256_KEY_SIZE - key.size(), '\0'));
        aes256_set_encrypt_key(&m_enc, BlowfishCipher::bytes(key));
        aes256_set_decrypt_key(&m_dec, BlowfishCipher::bytes(key));
    }
    size_t blockSize() const override { return AES_BLOCK_SIZE; }
    void encrypt(uint8_t *dst, const uint8_t *src) const override
    {
        aes256_encrypt(&m_enc, AES_BLOCK_SIZE, dst, src);
    }
    void decrypt(uint8_t *dst, const uint8_t *src) const override
    {
        aes256_decrypt(&m_dec, AES_BLOCK_SIZE, dst, src);
    }

private:
    aes256_ctx m_enc;
    aes256_ctx m_dec;
};

// Converts two characters at a time, so "0a1F" gives the bytes 0x0A and 0x1F; an odd last
// character is left out. The letter-or-number test rejects pairs such as a sign or a space that
// toInt could otherwise take.
QByteArray keyBytes(const QString &keyText)
{
    QByteArray key;
    for (qsizetype i = 0; i + 1 < keyText.size(); i += 2) {
        bool ok = false;
        const int byte = keyText.mid(i, 2).toInt(&ok, 16);
        if (!ok || !keyText[i].isLetterOrNumber() || !keyText[i + 1].isLetterOrNumber())
            throw Error(QStringLiteral("The services key is not hexadecimal text"));
        key.append(char(byte));
    }
    return key;
}

// Each supported method checks the key length it needs and cuts the key to that cipher's maximum;
// triple DES and any unknown method throw.
std::unique_ptr<BlockCipher> makeCipher(int method, const QString &keyText,
                                        const QString &sourceName)
{
    const QByteArray key = keyBytes(keyText);
    switch (method) {
    case TEncryption::TripleDes:
        throw Error(QStringLiteral("%1: cipher method 1 (triple DES) is not supported")
                        .arg(sourceName));
    case TEncryption::Blowfish:
        // Blowfish needs at least BLOWFISH_MIN_KEY_SIZE bytes; longer key text is cut to
        // BLOWFISH_MAX_KEY_SIZE rather than refused.
        if (key.size() < BLOWFISH_MIN_KEY_SIZE)
            throw Error(QStringLiteral("The services key is too short for Blowfish"));
        return std::make_unique<BlowfishCipher>(key.left(BLOWFISH_MAX_KEY_SIZE));
    case TEncryption::Twofish:
        if (key.isEmpty())
            throw Error(QStringLiteral("The services key is empty"));
        return std::make_unique<TwofishCipher>(key.left(TWOFISH_MAX_KEY_SIZE));
    case TEncryption::Rijndael:
        // No length check here: AesCipher fills an empty or short key with zero bytes.
        return std::make_unique<AesCipher>(key.left(AES256_KEY_SIZE));
    default:
        throw Error(QStringLiteral("OK, who forgot to create the cipher?"));
    }
}

enum class Direction { Encrypt, Decrypt };

// The feedback chaining mode, in place. F starts as E(0xFF...); per whole block
// the ciphertext XOR F becomes the next F; a partial block at the end of a
// 4096-byte piece is XORed with E(F).
void runChain(const BlockCipher &cipher, Direction direction, QByteArray &data)
{
    const size_t n = cipher.blockSize();
    std::vector<uint8_t> feedback(n, 0xFF), block(n), key(n);
    // Both directions start from the same feedback block, so data decrypts correctly only with the
    // cipher and key used to encrypt it.
    cipher.encrypt(feedback.data(), feedback.data());
    auto *bytes = reinterpret_cast<uint8_t *>(data.data());
    const size_t total = size_t(data.size());
    for (size_t piece = 0; piece < total; piece += kPiece) {
        const size_t end = std::min(total, piece + size_t(kPiece));
        size_t at = piece;
        // Decrypting recovers p = D(c) XOR F and encrypting makes c = E(p XOR F); in both cases F
        // then absorbs c, so both sides step through the same feedback sequence.
        for (; at + n <= end; at += n) {
            uint8_t *b = bytes + at;
            if (direction == Direction::Decrypt) {
                cipher.decrypt(block.data(), b);
                for (size_t i = 0; i < n; ++i) {
                    const uint8_t c = b[i];
                    b[i] = block[i] ^ feedback[i];
                    feedback[i] ^= c;
                }
            } else {
                for (size_t i = 0; i < n; ++i)
                    block[i] = b[i] ^ feedback[i];
                cipher.encrypt(b, block.data());
                for (size_t i = 0; i < n; ++i)
                    feedback[i] ^= b[i];
            }
        }
        // Example: 4100 bytes with 16-byte blocks give one piece of 256 whole blocks and a second
        // piece of 4 bytes that starts at 4096, holds no whole block and is XORed with E(F). This
        // step is identical in both directions and leaves the length unchanged, so no padding is
        // ever added.
        if (at < end) {
            cipher.encrypt(key.data(), feedback.data());
            for (size_t i = 0; at + i < end; ++i)
                bytes[at + i] ^= key[i];
            for (size_t i = 0; i < n; ++i)
                feedback[i] ^= key[i];
        }
    }
}

// Reads four bytes at `at` with no bounds check; every caller tests the size first.
quint32 readLe32(const QByteArray &data, qsizetype at)
{
    const auto *p = reinterpret_cast<const uchar *>(data.constData()) + at;
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

// Writes the least significant byte first, matching readLe32.
void appendLe32(QByteArray &data, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        data.append(char((value >> (8 * i)) & 0xFF));
}

// Inflates a payload made of a 32-bit declared length and a zlib stream, returning exactly that
// many bytes: output past the length is never produced, and a stream that ends or runs out of
// input too early throws.
QByteArray inflateExactly(const QByteArray &payload, const QString &sourceName)
{
    if (payload.size() < 4)
        throw Error(QStringLiteral("%1: the compressed data has no length").arg(sourceName));
    const quint32 length = readLe32(payload, 0);
    if (length > quint64(kMaxServicesFile))
        throw Error(QStringLiteral("%1: the compressed data claims %2 bytes, more than a "
                                   "services file can hold")
                        .arg(sourceName)
                        .arg(length));
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        throw Error(QStringLiteral("%1: cannot start the decompressor").arg(sourceName));
    // Calls inflateEnd on every way out of the function, including the throws below.
    std::unique_ptr<z_stream, decltype(&inflateEnd)> guard(&zs, &inflateEnd);

    QByteArray out;
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(payload.constData() + 4));
    zs.avail_in = uInt(payload.size() - 4);
    // A declared length of zero skips the loop and returns an empty array.
    while (qsizetype(zs.total_out) < qsizetype(length)) {
        const qsizetype done = qsizetype(zs.total_out);
        // Example: a declared length of 100000 first sizes the output to 65536 and then to 100000,
        // so memory follows the data actually inflated.
        out.resize(done + std::min(kInflateStep, qsizetype(length) - done));
        zs.next_out = reinterpret_cast<Bytef *>(out.data() + done);
        zs.avail_out = uInt(out.size() - done);
        const int rc = inflate(&zs, Z_NO_FLUSH);
        if (rc == Z_STREAM_END)
            break;
        // With the input used up zlib reports Z_BUF_ERROR; the loop stops and the length check
        // below turns this into the truncation error.
        if (rc == Z_BUF_ERROR && zs.avail_in == 0)
            break; // the input ended early
        if (rc != Z_OK) {
            throw Error(QStringLiteral("%1: the compressed data is damaged (%2)")
                            .arg(sourceName, QString::fromLatin1(zs.msg ? zs.msg : "zlib error")));
        }
    }
    // Reached after an early Z_STREAM_END as well as after input that ran out.
    if (zs.total_out < length) {
        throw Error(QStringLiteral("%1: the compressed data ends after %2 of %3 bytes")
                        .arg(sourceName)
                        .arg(zs.total_out)
                        .arg(length));
    }
    return out;
}

// Compresses into compressBound bytes, the most zlib can need, then cuts the buffer to the size
// compress2 reports.
QByteArray deflate(const QByteArray &data)
{
    uLongf size = compressBound(uLong(data.size()));
    QByteArray out(qsizetype(size), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef *>(out.data()), &size,
                  reinterpret_cast<const Bytef *>(data.constData()), uLong(data.size()),
                  Z_BEST_COMPRESSION)
        != Z_OK)
        throw Error(QStringLiteral("Cannot compress the services archive"));
    out.truncate(qsizetype(size));
    return out;
}

} // namespace

TEncryption::TEncryption()
    : m_keyText(ReadOption(QStringLiteral("services_key")))
{
    if (m_keyText.isEmpty())
        m_keyText = DefaultKeyText();
}

TEncryption::TEncryption(const QString &keyText)
    : m_keyText(keyText)
{}

QString TEncryption::DefaultKeyText()
{
    return QStringLiteral("9C3A7E51D08B2F64A1E9C7B305F2D84E6B1A9C0DE7F35A82C4D6B90E1F7A3C5");
}

QByteArray TEncryption::Decode(const QByteArray &container, const QString &sourceName) const
{
    // Bytes that do not start with the magic are taken as an archive already and returned
    // unchanged.
    if (container.size() < kMagicSize || std::memcmp(container.constData(), kMagic, kMagicSize) != 0)
        return container;

    qsizetype at = kMagicSize;
    if (container.size() < at + 4)
        throw Error(QStringLiteral("%1: the header is truncated (no flags)").arg(sourceName));
    const quint32 flags = readLe32(container, at);
    at += 4;
    if (flags & ~(kCompressed | kEncrypted))
        throw Error(QStringLiteral("Invalid response type: Newer Brazil DataSnap Server?"));
    int method = NoCipher;
    if (flags & kEncrypted) {
        if (container.size() < at + 4)
            throw Error(
                QStringLiteral("%1: the header is truncated (no cipher method)").arg(sourceName));
        // Only the low byte of the method word selects the cipher; makeCipher throws for values it
        // does not know.
        method = int(readLe32(container, at) & 0xFF);
        at += 4;
    }
    // A header with no payload gives an empty result even when the compressed flag is set, as
    // there is no length word to read.
    if (at == container.size())
        return {};

    QByteArray payload = container.mid(at);
    // Decryption comes first because Encode encrypts the compressed payload, length word included.
    if (method != NoCipher)
        runChain(*makeCipher(method, m_keyText, sourceName), Direction::Decrypt, payload);
    if (flags & kCompressed)
        return inflateExactly(payload, sourceName);
    return payload;
}

QByteArray TEncryption::Encode(const QByteArray &archive, bool compress) const
{
    // Checked before compressing, so the declared length Encode writes always passes Decode's
    // limit.
    if (archive.size() > kMaxServicesFile)
        throw Error(QStringLiteral("The services archive is larger than the %1 bytes a services "
                                   "file may hold")
                        .arg(kMaxServicesFile));
    QByteArray payload;
    if (compress) {
        appendLe32(payload, quint32(archive.size()));
        payload += deflate(archive);
    } else {
        payload = archive;
    }
    // Bit 0 marks compression; bit 1 and the method word are added only when CipherMethod is set.
    quint32 flags = compress ? kCompressed : 0;
    if (CipherMethod != NoCipher) {
        runChain(*makeCipher(CipherMethod, m_keyText, QStringLiteral("services file")),
                 Direction::Encrypt, payload);
        flags |= kEncrypted;
    }
    QByteArray out(kMagic, kMagicSize);
    appendLe32(out, flags);
    if (flags & kEncrypted)
        appendLe32(out, quint32(CipherMethod));
    return out + payload;
}

} // namespace lumenbox
