#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <memory>
#include <optional>

// The keyed digest that vouches for an update file: HMAC-SHA256, written as
// the 66-character text the archive table holds (64 hexadecimal digits of
// the digest, then "00" for the zero byte its buffer carries behind it).
namespace firmware {

inline constexpr qsizetype kDigestTextLength = 66;

// The 32 bytes of HMAC-SHA256 of data under key.
QByteArray hmacSha256(QByteArrayView key, QByteArrayView data);

// The digest fed in pieces, for files too large to hold at once; gives the
// same text as digestText over the pieces joined.
class KeyedDigest {
  public:
    explicit KeyedDigest(QByteArrayView key);
    ~KeyedDigest();
    KeyedDigest(const KeyedDigest&) = delete;
    KeyedDigest& operator=(const KeyedDigest&) = delete;

    void update(QByteArrayView piece);
    // The digest text; none when no byte was fed or libcrypto failed. Ends the digest.
    std::optional<QString> finalText();
    // The 32 digest bytes, also of no bytes at all; empty when libcrypto failed.
    // Ends the digest.
    QByteArray finalBytes();

  private:
    struct Context;
    std::unique_ptr<Context> _context;
    bool _fed = false;
    bool _failed = false;
};

// Two lowercase hexadecimal digits per byte, in order.
QString asciiHexForData(QByteArrayView data);

// The digest text of data under key; none for empty data.
std::optional<QString> digestText(QByteArrayView data, QByteArrayView key);

// Exact, case-sensitive comparison whose time does not depend on where the
// texts differ, so a forger learns nothing from timing.
bool digestTextsMatch(const QString& expected, const QString& computed);

}  // namespace firmware
