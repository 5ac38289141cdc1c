/*
 * Sets up and tears down a Linux USB gadget through configfs, with one printer function linked
 * into one configuration. The order of use is: create builds the directory tree and link and sets
 * the root that every later path is under, setIdentity writes the descriptors and strings, and
 * bind attaches the gadget to a device controller. On its first use, bind also learns which
 * /dev/g_printer node the binding produced. remove unbinds and deletes the tree innermost first,
 * and does nothing if create never set a root. Every attribute goes through write, which reports
 * failures on stderr.
 */
#include "sim/gadget/ConfigfsGadget.h"

#include <QDir>
#include <QFile>
#include <cstdio>

namespace gadget {
namespace {

const QString kConfigfs = QStringLiteral("/sys/kernel/config/usb_gadget");
const QString kFunction = QStringLiteral("functions/printer.usb0");
const QString kConfiguration = QStringLiteral("configs/c.1");
const QString kStrings = QStringLiteral("strings/0x409");

QByteArray hex16(std::uint16_t value) {
    // Four zero-padded hex digits, for example 0x1a becomes "0x001a".
    return "0x" + QByteArray::number(value, 16).rightJustified(4, '0');
}

// The printer functions' character devices, which the kernel makes while
// their gadgets are bound.
QStringList printerPipes() {
    // QDir::System is needed because character device nodes are not regular files.
    return QDir(QStringLiteral("/dev"))
        .entryList({QStringLiteral("g_printer*")}, QDir::System | QDir::Files);
}

}  // namespace

bool ConfigfsGadget::write(const QString& relativePath, const QByteArray& value) const {
    QFile file(_root + u'/' + relativePath);
    // configfs takes one write per attribute.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
        file.write(value) != value.size()) {
        std::fprintf(stderr, "tbprinters-gadget: cannot write %s: %s\n",
                     qPrintable(file.fileName()), qPrintable(file.errorString()));
        return false;
    }
    return true;
}

bool ConfigfsGadget::create(const QString& name) {
    _root = kConfigfs + u'/' + name;
    QDir root;
    for (const QString& folder :
         {QString(), kStrings, kFunction, kConfiguration, kConfiguration + u'/' + kStrings}) {
        if (!root.mkpath(_root + u'/' + folder)) {
            std::fprintf(stderr,
                         "tbprinters-gadget: cannot make %s/%s (configfs, libcomposite "
                         "and usb_f_printer loaded?)\n",
                         qPrintable(_root), qPrintable(folder));
            return false;
        }
    }
    // Enough requests that replies written before the host reads do not
    // block; the function takes it only before it is linked.
    if (!write(kFunction + QStringLiteral("/q_len"), "16") ||
        !write(kConfiguration + QStringLiteral("/MaxPower"), "2") ||
        !write(kConfiguration + u'/' + kStrings + QStringLiteral("/configuration"), "Printer")) {
        return false;
    }
    const QString link = _root + u'/' + kConfiguration + QStringLiteral("/printer.usb0");
    // This link is what puts the function into the configuration.
    if (!QFile::link(_root + u'/' + kFunction, link)) {
        std::fprintf(stderr, "tbprinters-gadget: cannot link %s\n", qPrintable(link));
        return false;
    }
    return true;
}

void ConfigfsGadget::remove() {
    if (_root.isEmpty()) {
        return;
    }
    // Failures here are ignored, so teardown goes as far as it can.
    unbind();
    QFile::remove(_root + u'/' + kConfiguration + QStringLiteral("/printer.usb0"));
    QDir root;
    for (const QString& folder :
         {kConfiguration + u'/' + kStrings, kConfiguration, kFunction, kStrings, QString()}) {
        root.rmdir(_root + u'/' + folder);
    }
}

bool ConfigfsGadget::setIdentity(const sim::DeviceIdentity& identity) {
    const auto text = [](const std::optional<QString>& string) {
        // A missing string is written as empty.
        return string.value_or(QString()).toUtf8();
    };
    // The chain stops at the first failed write and leaves the later attributes unwritten. bcdUSB
    // is always USB 2.0.
    return write(QStringLiteral("idVendor"), hex16(identity.vendorId)) &&
           write(QStringLiteral("idProduct"), hex16(identity.productId)) &&
           write(QStringLiteral("bcdUSB"), "0x0200") &&
           write(kStrings + QStringLiteral("/manufacturer"), text(identity.manufacturer)) &&
           write(kStrings + QStringLiteral("/product"), text(identity.product)) &&
           write(kStrings + QStringLiteral("/serialnumber"), text(identity.serialNumber)) &&
           write(kFunction + QStringLiteral("/pnp_string"), identity.deviceId);
}

bool ConfigfsGadget::bind(const QString& controller) {
    // Once the node is known, a later bind only writes the controller name.
    if (!_pipes.isEmpty()) {
        return write(QStringLiteral("UDC"), controller.toUtf8());
    }
    // Each function takes the lowest free minor number and keeps it, so the
    // one device that the first bind makes is this gadget's from then on.
    const QStringList before = printerPipes();
    if (!write(QStringLiteral("UDC"), controller.toUtf8())) {
        return false;
    }
    QStringList made = printerPipes();
    // Keeps the nodes that were not there before the bind. Exactly one must be new.
    made.removeIf([&before](const QString& name) { return before.contains(name); });
    if (made.size() != 1) {
        std::fprintf(stderr,
                     "tbprinters-gadget: binding to %s made %lld printer devices, not one "
                     "(another gadget binding at the same time?)\n",
                     qPrintable(controller), static_cast<long long>(made.size()));
        return false;
    }
    // For example, a new g_printer0 is stored as /dev/g_printer0.
    _pipes = QStringLiteral("/dev/%1").arg(made.front()).toLocal8Bit();
    return true;
}

bool ConfigfsGadget::unbind() {
    QFile udc(_root + QStringLiteral("/UDC"));
    // An empty UDC file means the gadget is already unbound, so nothing is written. A file that
    // cannot be read falls through to the write, which reports the failure.
    if (udc.open(QIODevice::ReadOnly) && udc.readAll().trimmed().isEmpty()) {
        return true;
    }
    return write(QStringLiteral("UDC"), "\n");
}

}  // namespace gadget
