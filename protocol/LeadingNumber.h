#pragma once

#include <QByteArrayView>
#include <QString>
#include <cstdint>

// The printer's texts carry numbers with leading zeros and trailing rubbish;
// these read them the way the C library's strtol and strtod do: optional
// leading white space and sign, then as many digits as there are, 0 when
// there are none. Values out of range saturate.
namespace protocol {

std::int64_t leadingInteger(QByteArrayView text);
// Saturates to the signed 32-bit range.
std::int32_t leadingInt32(const QString& text);
// Digits with an optional decimal point ("02.04" gives 2.04), in every locale.
double leadingDecimal(const QString& text);

}  // namespace protocol
