#pragma once

#include <QByteArray>
#include <QString>

// The texts of a printer that says what would act on a terminal or a window
// if it were shown raw: a terminal title, cursor moves and colours, carriage
// returns and line feeds, a zero, bytes that are not UTF-8 and lone
// surrogates, bidi overrides, markup and a link.
namespace sim::hostile {

// The USB serial-number string (UTF-16, so a lone surrogate stands for
// invalid bytes): a fake "OK" line over the line above, and a zero within.
QString usbSerialNumber();
// The USB product string.
QString usbProduct();
// The IEEE 1284 device ID: its model and description hostile, and a zero
// that ends it before a further field. Still UTF-8, as one that is not is
// refused whole.
QByteArray deviceId(const QString& manufacturer);
// The INFO SERIAL_NUMBER answer, with bytes that are not UTF-8.
QByteArray serialNumberAnswer();

}  // namespace sim::hostile
