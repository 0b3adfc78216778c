# Warnings for the project's own code. They are set on the project's own source files rather
# than on the target: the plug-in target also compiles the framework's module sources,
# which are not written for these flags and would bury our warnings under theirs.
function(quorvel_enable_warnings target)
    get_target_property(sources ${target} SOURCES)
    get_target_property(target_dir ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
        if(source MATCHES "^\\$<")
            continue()
        endif()
        get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${target_dir}")
        if(path MATCHES "^${PROJECT_SOURCE_DIR}/" AND path MATCHES "\\.(c|cc|cpp|cxx|mm)$")
            set_property(SOURCE "${path}" TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_OPTIONS
                -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wno-unused-parameter)
        endif()
    endforeach()
endfunction()
