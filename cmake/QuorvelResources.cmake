# quorvel_add_resources(<target> HEADER <header> NAMESPACE <ns> RESOURCES <name> <file> ...)
#
# Compiles files into <target> as constant byte arrays: for each <name> <file> pair a
# `const unsigned char <name>[]` holding the file's bytes and a `const int <name>Size`
# holding their count, in namespace <ns>. <header> declares them; the generated source
# includes it so that a declaration that does not match fails to compile. The source is
# generated at build time from the files in the tree and regenerated when one changes;
# nothing is downloaded.
#
# Run as a script (cmake -P) this file writes the generated source itself.

if(CMAKE_SCRIPT_MODE_FILE)
    # Arguments: OUTPUT, HEADER, NAMESPACE, RESOURCES (name|file|name|file...).
    string(REPLACE "|" ";" resources "${RESOURCES}")
    set(text "// Generated from the files under resources/ at build time. Do not edit.\n")
    string(APPEND text "#include \"${HEADER}\"\n\nnamespace ${NAMESPACE}\n{\n")
    while(resources)
        list(POP_FRONT resources name file)
        file(READ "${file}" hex HEX)
        string(LENGTH "${hex}" digits)
        math(EXPR size "${digits} / 2")
        string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
        string(REPEAT "0x..," 20 row)  # CMake's expressions have no {n}
        string(REGEX REPLACE "(${row})" "\\1\n    " bytes "${bytes}")
        get_filename_component(base "${file}" NAME)
        string(APPEND text "\n// ${base}\nconst unsigned char ${name}[] = {\n    ${bytes}\n};\n")
        string(APPEND text "const int ${name}Size = ${size};\n")
    endwhile()
    string(APPEND text "} // namespace ${NAMESPACE}\n")
    file(WRITE "${OUTPUT}.tmp" "${text}")
    file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
    return()
endif()

function(quorvel_add_resources target)
    cmake_parse_arguments(ARG "" "HEADER;NAMESPACE" "RESOURCES" ${ARGN})

    set(output "${CMAKE_CURRENT_BINARY_DIR}/generated/${target}Resources.cpp")
    set(pairs "")
    set(files "")
    set(remaining ${ARG_RESOURCES})
    while(remaining)
        list(POP_FRONT remaining name file)
        get_filename_component(file "${file}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
        list(APPEND pairs "${name}" "${file}")
        list(APPEND files "${file}")
    endwhile()
    string(REPLACE ";" "|" pairs "${pairs}")

    add_custom_command(
        OUTPUT "${output}"
        COMMAND "${CMAKE_COMMAND}"
            "-DOUTPUT=${output}"
            "-DHEADER=${ARG_HEADER}"
            "-DNAMESPACE=${ARG_NAMESPACE}"
            "-DRESOURCES=${pairs}"
            -P "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
        DEPENDS ${files} "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
        COMMENT "Embedding the resources of ${target}"
        VERBATIM)

    target_sources(${target} PRIVATE "${output}")
endfunction()
