#pragma once

#include <QLatin1String>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <memory>
#include <mutex>
#include <optional>

// Keys of the per-device information dictionary that the device object itself
// writes; each text equals its name.
namespace DeviceInfoKey {
inline constexpr QLatin1String manufacturer{"manufacturer"};
inline constexpr QLatin1String model{"model"};
inline constexpr QLatin1String printerStatus{"printerStatus"};
inline constexpr QLatin1String printerSerialNumber{"printerSerialNumber"};
inline constexpr QLatin1String firmwareVersion{"firmwareVersion"};
}  // namespace DeviceInfoKey

// A printer's information, shared by reference between its device object and
// the class-level device-info store, and touched from the main queue and the
// printer's command queue: every operation takes the dictionary's own lock.
class DeviceInfoDictionary {
  public:
    static std::shared_ptr<DeviceInfoDictionary> dictionary(QVariantMap entries = {});

    explicit DeviceInfoDictionary(QVariantMap entries);
    DeviceInfoDictionary(const DeviceInfoDictionary&) = delete;
    DeviceInfoDictionary& operator=(const DeviceInfoDictionary&) = delete;

    // An invalid QVariant when the key is absent.
    QVariant objectForKey(const QString& key) const;
    std::optional<QString> stringForKey(const QString& key) const;
    // An invalid (null) value removes the key.
    void setObjectForKey(const QVariant& value, const QString& key);
    void removeObjectForKey(const QString& key);
    // Entries of other replace entries of the same key.
    void addEntriesFromDictionary(const QVariantMap& other);

    // A copy of the entries at this moment.
    QVariantMap dictionaryRepresentation() const;
    qsizetype count() const;
    bool isEmpty() const { return count() == 0; }

    // The text a log line shows for the dictionary.
    QString description() const;
    static QString describe(const QVariantMap& entries);

  private:
    mutable std::mutex _mutex;
    QVariantMap _entries;
};

using DeviceInfoDictionaryPtr = std::shared_ptr<DeviceInfoDictionary>;
