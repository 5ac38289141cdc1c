// tb-hold-interface VID PID: another program holding the printer's
// interface, as a second process does through libusb. Says "held" on
// standard output once it has claimed it and lets go at SIGTERM.

#include <libusb.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tb-hold-interface VID PID (hexadecimal)\n");
        return 2;
    }
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);

    libusb_context* context = nullptr;
    if (libusb_init(&context) != 0) {
        return 1;
    }
    const auto id = [](const char* text) {
        return static_cast<std::uint16_t>(std::strtoul(text, nullptr, 16));
    };
    libusb_device_handle* handle =
        libusb_open_device_with_vid_pid(context, id(argv[1]), id(argv[2]));
    if (handle == nullptr) {
        std::fprintf(stderr, "tb-hold-interface: no such device\n");
        return 1;
    }
    libusb_set_auto_detach_kernel_driver(handle, 1);
    const int claimed = libusb_claim_interface(handle, 0);
    if (claimed != 0) {
        std::fprintf(stderr, "tb-hold-interface: %s\n", libusb_error_name(claimed));
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    int signal = 0;
    sigwait(&ending, &signal);
    libusb_release_interface(handle, 0);
    libusb_close(handle);
    libusb_exit(context);
    return 0;
}
