# tb_gzip(SOURCE OUTPUT_VARIABLE): SOURCE compressed at build time, without
# a name or time stamp in the header, so the package is the same on every
# build. OUTPUT_VARIABLE receives the .gz file's path.
function(tb_gzip source result)
    get_filename_component(name "${source}" NAME)
    set(output "${CMAKE_CURRENT_BINARY_DIR}/${name}.gz")
    add_custom_command(OUTPUT "${output}"
        COMMAND gzip -9 -n -c "${source}" > "${output}"
        DEPENDS "${source}"
        COMMENT "Compressing ${name}")
    string(MAKE_C_IDENTIFIER "gzip_${name}" target)
    add_custom_target(${target} ALL DEPENDS "${output}")
    set(${result} "${output}" PARENT_SCOPE)
endfunction()
