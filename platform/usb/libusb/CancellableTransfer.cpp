/*
 * Runs libusb bulk, interrupt and control transfers asynchronously while the calling thread
 * blocks, so that a call still waiting can be cancelled when its dispatch queue ends. Each public
 * call allocates and fills a transfer and hands it to run, which submits it and sleeps on the
 * shared InFlight condition until the completion callback marks the caller's Waiter or the queue
 * ends. The callback runs on whichever thread handles libusb's events and sets the flag under the
 * shared mutex, so a waiter cannot miss it. Finished transfers are turned into the codes libusb's
 * synchronous calls give.
 */
#include "platform/usb/libusb/CancellableTransfer.h"

#include <libusb.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/dispatch/DispatchQueue.h"

namespace platform::usb::libusb {
namespace {

// One lock and one signal for every transfer in flight: completions are rare
// enough that waking every waiter costs nothing.
struct InFlight {
    std::mutex mutex;
    std::condition_variable changed;
    // Keeps what DispatchQueue::onEnd returns for as long as the state lives, which is the whole
    // run, since the state is never deleted.
    std::shared_ptr<void> endWaker;
};

InFlight& inFlight() {
    // Never destroyed: a transfer may complete while statics go away.
    static auto* const instance = [] {
        auto* state = new InFlight;
        // When a queue ends, every waiter is woken to recheck currentHasEnded; taking and dropping
        // the mutex first means a waiter that has just tested its predicate is already asleep, and
        // cannot miss this notification.
        state->endWaker = DispatchQueue::onEnd([state] {
            { std::lock_guard lock(state->mutex); }
            state->changed.notify_all();
        });
        return state;
    }();
    return *instance;
}

struct Waiter {
    bool completed = false;
};

// user_data points at the Waiter on the stack of the thread blocked in run, which stays alive
// because run never returns before this flag is set.
void LIBUSB_CALL completed(libusb_transfer* transfer) {
    InFlight& all = inFlight();
    {
        std::lock_guard lock(all.mutex);
        static_cast<Waiter*>(transfer->user_data)->completed = true;
    }
    all.changed.notify_all();
}

// The result libusb's synchronous calls give for a finished transfer.
int resultOf(const libusb_transfer& transfer) {
    switch (transfer.status) {
        case LIBUSB_TRANSFER_COMPLETED:
            return LIBUSB_SUCCESS;
        case LIBUSB_TRANSFER_TIMED_OUT:
            return LIBUSB_ERROR_TIMEOUT;
        case LIBUSB_TRANSFER_STALL:
            return LIBUSB_ERROR_PIPE;
        case LIBUSB_TRANSFER_NO_DEVICE:
            return LIBUSB_ERROR_NO_DEVICE;
        case LIBUSB_TRANSFER_OVERFLOW:
            return LIBUSB_ERROR_OVERFLOW;
        case LIBUSB_TRANSFER_CANCELLED:
            return LIBUSB_ERROR_INTERRUPTED;
        case LIBUSB_TRANSFER_ERROR:
            break;
    }
    // LIBUSB_TRANSFER_ERROR and any status not listed above end up as LIBUSB_ERROR_IO.
    return LIBUSB_ERROR_IO;
}

using TransferPointer = std::unique_ptr<libusb_transfer, decltype(&libusb_free_transfer)>;

// Submits the filled transfer and waits for it, cancelling it if the calling
// queue ends first.
int run(libusb_transfer& transfer) {
    // A queue that has already ended submits nothing, so no transfer is left for libusb to
    // complete once the caller is gone.
    if (DispatchQueue::currentHasEnded()) {
        return LIBUSB_ERROR_INTERRUPTED;
    }
    Waiter waiter;
    transfer.user_data = &waiter;
    transfer.callback = completed;
    InFlight& all = inFlight();
    // When submission fails the callback is never called, so there is nothing to wait for.
    if (const int submitted = libusb_submit_transfer(&transfer); submitted != LIBUSB_SUCCESS) {
        return submitted;
    }
    std::unique_lock lock(all.mutex);
    // The one signal serves every transfer and every queue's end, so the predicate is rechecked
    // after each wake-up.
    all.changed.wait(lock, [&] { return waiter.completed || DispatchQueue::currentHasEnded(); });
    if (!waiter.completed) {
        // Cancelling only asks. A transfer that finished in the meantime keeps its real status;
        // otherwise it ends as LIBUSB_TRANSFER_CANCELLED, which resultOf gives as
        // LIBUSB_ERROR_INTERRUPTED.
        libusb_cancel_transfer(&transfer);
        // The completion still comes, cancelled or not, and the transfer's
        // memory is libusb's until it has.
        all.changed.wait(lock, [&] { return waiter.completed; });
    }
    return resultOf(transfer);
}

int pipeTransfer(libusb_device_handle* handle, unsigned char endpoint, unsigned char type,
                 unsigned char* data, int length, int& transferred, unsigned int timeout) {
    // Zeroed first so that a failed allocation reports nothing moved.
    transferred = 0;
    const TransferPointer transfer(libusb_alloc_transfer(0), &libusb_free_transfer);
    if (!transfer) {
        return LIBUSB_ERROR_NO_MEM;
    }
    libusb_fill_bulk_transfer(transfer.get(), handle, endpoint, data, length, nullptr, nullptr,
                              timeout);
    // The fill sets the type to bulk; this overrides it for interrupt transfers. Every other field
    // is the same for both, and run fills in the callback and user data.
    transfer->type = type;
    const int result = run(*transfer);
    // Read whatever the result, so a timed-out or cancelled transfer still reports the bytes that
    // did move.
    transferred = transfer->actual_length;
    return result;
}

}  // namespace

int bulkTransfer(libusb_device_handle* handle, unsigned char endpoint, unsigned char* data,
                 int length, int& transferred, unsigned int timeout) {
    return pipeTransfer(handle, endpoint, LIBUSB_TRANSFER_TYPE_BULK, data, length, transferred,
                        timeout);
}

int interruptTransfer(libusb_device_handle* handle, unsigned char endpoint, unsigned char* data,
                      int length, int& transferred, unsigned int timeout) {
    return pipeTransfer(handle, endpoint, LIBUSB_TRANSFER_TYPE_INTERRUPT, data, length, transferred,
                        timeout);
}

int controlTransfer(libusb_device_handle* handle, std::uint8_t requestType, std::uint8_t request,
                    std::uint16_t value, std::uint16_t index, unsigned char* data,
                    std::uint16_t length, unsigned int timeout) {
    // The transfer is freed on every path by TransferPointer, and only after run has waited out
    // its completion.
    const TransferPointer transfer(libusb_alloc_transfer(0), &libusb_free_transfer);
    if (!transfer) {
        return LIBUSB_ERROR_NO_MEM;
    }
    // The setup packet goes in front of the data, in one buffer of libusb's.
    std::vector<unsigned char> buffer(LIBUSB_CONTROL_SETUP_SIZE + length);
    // The setup packet takes the first LIBUSB_CONTROL_SETUP_SIZE (8) bytes; a request for 18 bytes
    // gives a 26-byte buffer with the data at offset 8.
    libusb_fill_control_setup(buffer.data(), requestType, request, value, index, length);
    const bool toHost = (requestType & LIBUSB_ENDPOINT_IN) != 0;
    // The direction bit of requestType decides the copying: OUT data is copied in behind the setup
    // before the transfer, IN data is copied out after it.
    if (!toHost && length > 0) {
        std::memcpy(buffer.data() + LIBUSB_CONTROL_SETUP_SIZE, data, length);
    }
    libusb_fill_control_transfer(transfer.get(), handle, buffer.data(), nullptr, nullptr, timeout);
    // On failure the caller's buffer is left untouched and the libusb error is returned.
    if (const int result = run(*transfer); result != LIBUSB_SUCCESS) {
        return result;
    }
    // actual_length counts only the data stage, not the setup bytes, so it is the count copied to
    // the caller.
    if (toHost && transfer->actual_length > 0) {
        std::memcpy(data, libusb_control_transfer_get_data(transfer.get()),
                    static_cast<std::size_t>(transfer->actual_length));
    }
    // A device answering 12 bytes to an 18-byte IN request gives 12, with only those 12 bytes
    // written to data.
    return transfer->actual_length;
}

}  // namespace platform::usb::libusb
