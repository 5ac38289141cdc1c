# TB_SANITIZER=address   AddressSanitizer with UndefinedBehaviorSanitizer
# TB_SANITIZER=thread    ThreadSanitizer
set(TB_SANITIZER "" CACHE STRING "Sanitizer build: address, thread or empty")
if(TB_SANITIZER STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=address,undefined)
elseif(TB_SANITIZER STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(NOT TB_SANITIZER STREQUAL "")
    message(FATAL_ERROR "Unknown TB_SANITIZER '${TB_SANITIZER}'")
endif()
