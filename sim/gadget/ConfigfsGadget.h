#pragma once

#include <QString>

#include "sim/DeviceIdentity.h"

namespace gadget {

// A printer-class USB gadget in configfs: one configuration with one
// usb_f_printer function, whose bulk pipes are a /dev/g_printerN while bound.
// Binding to a device controller is plugging in; unbinding is a disconnect
// the host sees as one.
class ConfigfsGadget {
  public:
    // Creates the gadget's folders; false, with the reason on stderr, where
    // configfs or the printer function is missing.
    bool create(const QString& name);
    // Removes what create made; unbinds first.
    void remove();

    // Shows identity from the next bind on; only while unbound.
    bool setIdentity(const sim::DeviceIdentity& identity);
    bool bind(const QString& controller);
    bool unbind();
    // The function's bulk pipes, known from the first bind on.
    QByteArray pipes() const { return _pipes; }

  private:
    bool write(const QString& relativePath, const QByteArray& value) const;

    QString _root;
    QByteArray _pipes;
};

}  // namespace gadget
