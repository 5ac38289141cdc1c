// Read by ThreadSanitizer in a sanitizer build, ignored otherwise. libusb,
// umockdev and GLib are not built for it: what they hand between their own
// threads (through futexes, or fields their locks guard out of its sight)
// looks racy to it. A race of this project's code shows in its own frames.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libusb-1.0.so\n"
           "race:libumockdev.so\n"
           "race:libglib-2.0.so\n"
           "race:libgio-2.0.so\n"
           "race:libgobject-2.0.so\n";
}
