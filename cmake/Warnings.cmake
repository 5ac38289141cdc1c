# Our own code builds with warnings as errors; third-party headers come in as
# system includes and are left alone.
function(tb_strict_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
        -Wcast-align -Woverloaded-virtual -Wconversion -Wsign-conversion
        -Wnull-dereference -Wformat=2 -Werror)
endfunction()
