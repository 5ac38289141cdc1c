# The printer family's USB IDs: the one place they are configured. The
# defaults are made-up values that no USB vendor holds; a build for real
# printers sets them on the cmake command line (-DTB_USB_VENDOR_ID=0x....).
set(TB_USB_VENDOR_ID "0xF7A0" CACHE STRING "USB vendor ID of the printer family")
set(TB_USB_VENDOR_ID_ALT "0xF7A1" CACHE STRING "Second USB vendor ID of the printer family")
set(TB_USB_PRODUCT_ID_MV14 "0x0014" CACHE STRING "USB product ID of the MV14")
set(TB_USB_PRODUCT_ID_MV18 "0x0018" CACHE STRING "USB product ID of the MV18")
set(TB_USB_PRODUCT_ID_MV18X "0x0019" CACHE STRING "USB product ID of the MV18X")
set(TB_USB_PRODUCT_ID_MVKR5 "0x0105" CACHE STRING "USB product ID of the MV-KR5")
set(TB_USB_PRODUCT_ID_MV26 "0x0026" CACHE STRING "USB product ID of the MV26")
set(TB_USB_PRODUCT_ID_MV28 "0x0028" CACHE STRING "USB product ID of the MV28")

# Four lower-case hexadecimal digits without a prefix, as udev compares USB IDs
# (AppStream modaliases take them in upper case).
function(tb_usb_id_digits value result)
    math(EXPR hex "${value}" OUTPUT_FORMAT HEXADECIMAL)
    string(REGEX REPLACE "^0x" "" digits "${hex}")
    string(TOLOWER "${digits}" digits)
    string(LENGTH "${digits}" length)
    while(length LESS 4)
        string(PREPEND digits "0")
        math(EXPR length "${length} + 1")
    endwhile()
    set(${result} "${digits}" PARENT_SCOPE)
endfunction()
tb_usb_id_digits(${TB_USB_VENDOR_ID} TB_USB_VENDOR_DIGITS)
tb_usb_id_digits(${TB_USB_VENDOR_ID_ALT} TB_USB_VENDOR_DIGITS_ALT)
# Every model's product ID as a udev alternative ("0014|0018|..."). A printer
# in its update mode keeps its model's IDs, so these are all the family shows.
set(TB_USB_PRODUCT_DIGITS_ALL "")
foreach(model MV14 MV18 MV18X MVKR5 MV26 MV28)
    tb_usb_id_digits(${TB_USB_PRODUCT_ID_${model}} digits)
    list(APPEND TB_USB_PRODUCT_DIGITS_ALL ${digits})
endforeach()
list(JOIN TB_USB_PRODUCT_DIGITS_ALL "|" TB_USB_PRODUCT_DIGITS_ALL)

configure_file(${CMAKE_CURRENT_LIST_DIR}/UsbIds.h.in ${CMAKE_BINARY_DIR}/generated/UsbIds.h @ONLY)
