/*
 * Holds one process-wide registry pointer behind a mutex. Readers get a copy of the shared
 * pointer, so a replaced registry stays alive while still held. Until setSharedRegistry is called,
 * sharedRegistry returns null.
 */
#include "platform/usb/SharedRegistry.h"

#include <mutex>

namespace platform::usb {
namespace {

std::mutex& registryMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<UsbRegistry>& installed() {
    static std::shared_ptr<UsbRegistry> registry;
    return registry;
}

}  // namespace

std::shared_ptr<UsbRegistry> sharedRegistry() {
    std::lock_guard lock(registryMutex());
    return installed();
}

void setSharedRegistry(std::shared_ptr<UsbRegistry> registry) {
    std::lock_guard lock(registryMutex());
    installed() = std::move(registry);
}

}  // namespace platform::usb
