// Read by ThreadSanitizer in a sanitizer build, ignored otherwise; part of
// every test program. libusb, libudev, umockdev, GLib and Qt are not built
// for it: what they hand between their own threads (through futexes, or
// fields their locks guard out of its sight) looks racy to it. A race of this
// project's code shows in its own frames.
//
// Qt's implicitly shared values count their owners with atomics, but a
// QVariant is let go inside Qt, where the last count's hand-over is out of
// sight: the free that follows looks like a race with the owner that let go
// before it, on another thread.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libusb-1.0.so\n"
           "race:libudev.so\n"
           "race:libumockdev.so\n"
           "race:libglib-2.0.so\n"
           "race:libgio-2.0.so\n"
           "race:libgobject-2.0.so\n"
           "race:QVariant::~QVariant\n";
}
