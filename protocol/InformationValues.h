#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>
#include <optional>

// The values the information queries take from the printer's replies, and
// the payloads of the two setting commands.
namespace protocol {

// The firmware version as shown: the reply trimmed of white space and line
// breaks at both ends ("  01.61\n" is "01.61").
QString firmwareVersionFromReply(const QString& text);

// "CL" and a number become the number's decimal text ("CL0012345" is
// "12345", "CL" alone "0"); a text without the prefix stays as it came.
QString lifetimeCounterFromReply(const QString& text);

// The USB serial-number option as the decimal text of the reply's number
// ("00001" is "1"); an empty text stays empty.
QString usbISerialValueFromReply(const QString& text);

// The boolean meaning of a stored text: true when, after white space, a sign
// and leading zeros, it starts with a digit 1-9 or with Y, y, T or t.
bool boolValue(const std::optional<QString>& text);

// The firmware version as a number: the last part after a single space, read
// as a decimal number ("MV14 01.61" is 1.61); 0 when there is none.
double firmwareVersionNumber(const std::optional<QString>& text);

// "C", the counter's letter, CR, NUL; none for a letter other than A, B or M.
std::optional<QByteArray> counterResetPayload(QChar letter);
// "0", then "1" to report the USB serial number or "0" not to, CR, NUL.
QByteArray usbISerialPayload(bool enabled);

}  // namespace protocol
