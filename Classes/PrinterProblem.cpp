#include "Classes/PrinterProblem.h"

#include <QStringList>

QString PrinterProblem::kindName() const {
    return kind == Kind::noAccess ? QStringLiteral("no-access") : QStringLiteral("not-admitted");
}

QString PrinterProblem::usbPlace() const {
    QStringList ports;
    // One nibble per port below the bus byte; the first zero nibble ends the path.
    for (int shift = 20; shift >= 0; shift -= 4) {
        const auto port = (locationID >> shift) & 0xFU;
        if (port == 0) {
            break;
        }
        ports.append(QString::number(port));
    }
    const QString bus = QString::number(locationID >> 24);
    return ports.isEmpty() ? bus : bus + QLatin1Char('-') + ports.join(QLatin1Char('.'));
}
