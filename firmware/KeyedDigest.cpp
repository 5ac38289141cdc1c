/*
 * Computes HMAC-SHA256 through libcrypto's EVP_MAC interface and writes it as the archive table's
 * digest text. KeyedDigest keeps one MAC context behind a pointer: the constructor keys it, update
 * feeds pieces, and finalBytes or finalText ends it. A libcrypto failure sets _failed, after which
 * update does nothing and both finals give no value. The free functions are one-shot wrappers, and
 * digestTextsMatch compares texts with CRYPTO_memcmp.
 */
#include "firmware/KeyedDigest.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace firmware {
namespace {

// The HMAC-SHA256 output size; finalBytes treats any other reported length as a failure.
constexpr std::size_t kDigestLength = 32;

// Lets unique_ptr release either libcrypto object with its own free call.
struct MacDeleter {
    void operator()(EVP_MAC* mac) const { EVP_MAC_free(mac); }
    void operator()(EVP_MAC_CTX* context) const { EVP_MAC_CTX_free(context); }
};

}  // namespace

struct KeyedDigest::Context {
    std::unique_ptr<EVP_MAC_CTX, MacDeleter> mac;
};

// libcrypto fails only when it is broken or out of memory; the digest then
// has no value, so no file can match.
KeyedDigest::KeyedDigest(QByteArrayView key) : _context(std::make_unique<Context>()) {
    // The fetched algorithm is needed only to create the context and is released when the
    // constructor returns.
    std::unique_ptr<EVP_MAC, MacDeleter> hmac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
    if (hmac) {
        _context->mac.reset(EVP_MAC_CTX_new(hmac.get()));
    }
    // A missing algorithm or context marks the digest failed, so update and the finals never reach
    // a null context.
    if (!_context->mac) {
        _failed = true;
        return;
    }
    char digestName[] = "SHA256";
    const OSSL_PARAM parameters[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digestName, 0),
        OSSL_PARAM_construct_end()};
    // An empty key is still a key; libcrypto wants a non-null pointer for it.
    static const unsigned char kNoKey = 0;
    const auto* keyBytes =
        key.isEmpty() ? &kNoKey : reinterpret_cast<const unsigned char*>(key.data());
    _failed = EVP_MAC_init(_context->mac.get(), keyBytes, static_cast<std::size_t>(key.size()),
                           parameters) != 1;
}

KeyedDigest::~KeyedDigest() = default;

void KeyedDigest::update(QByteArrayView piece) {
    // Empty pieces leave _fed false, so a digest fed only empty pieces has no text.
    if (piece.isEmpty() || _failed) {
        return;
    }
    _fed = true;
    _failed =
        EVP_MAC_update(_context->mac.get(), reinterpret_cast<const unsigned char*>(piece.data()),
                       static_cast<std::size_t>(piece.size())) != 1;
}

QByteArray KeyedDigest::finalBytes() {
    if (_failed) {
        return {};
    }
    QByteArray bytes(qsizetype(kDigestLength), '\0');
    std::size_t length = 0;
    // A failed call or an output of other than 32 bytes marks the digest failed and yields an
    // empty array.
    _failed = EVP_MAC_final(_context->mac.get(), reinterpret_cast<unsigned char*>(bytes.data()),
                            &length, kDigestLength) != 1 ||
              length != kDigestLength;
    return _failed ? QByteArray() : bytes;
}

std::optional<QString> KeyedDigest::finalText() {
    const QByteArray bytes = finalBytes();
    // HMAC of no bytes still has 32 bytes, but unfed data gets no text, so empty input never
    // matches a table entry.
    if (!_fed || bytes.isEmpty()) {
        return std::nullopt;
    }
    // The table's texts carry the digest buffer's terminating zero byte as "00".
    return asciiHexForData(bytes + QByteArray(1, '\0'));
}

QByteArray hmacSha256(QByteArrayView key, QByteArrayView data) {
    KeyedDigest digest(key);
    digest.update(data);
    return digest.finalBytes();
}

QString asciiHexForData(QByteArrayView data) {
    // Qt's toHex writes lowercase digits, e.g. the bytes 0x0A 0xFF become "0aff"; 33 bytes give
    // the 66 characters of a digest text.
    return QString::fromLatin1(data.toByteArray().toHex());
}

std::optional<QString> digestText(QByteArrayView data, QByteArrayView key) {
    KeyedDigest digest(key);
    digest.update(data);
    return digest.finalText();
}

bool digestTextsMatch(const QString& expected, const QString& computed) {
    // Texts of different lengths return at once; only equal-length texts reach the constant-time
    // comparison.
    if (expected.size() != computed.size()) {
        return false;
    }
    const QByteArray left = expected.toUtf8();
    const QByteArray right = computed.toUtf8();
    // Equal character counts can still give different UTF-8 lengths for non-ASCII text, so the
    // byte lengths are checked before CRYPTO_memcmp reads both buffers.
    return left.size() == right.size() &&
           CRYPTO_memcmp(left.constData(), right.constData(), std::size_t(left.size())) == 0;
}

}  // namespace firmware
