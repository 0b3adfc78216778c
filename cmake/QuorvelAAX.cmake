# quorvel_add_aax_layer(<target> SHARED_CODE <target> SOURCES ...)
#
# Compiles the AAX host layer once, with the plug-in's shared-code settings (its JUCE
# modules are linked PRIVATE into it, so their include directories and definitions are
# copied), for every bundle that is built from it.
function(quorvel_add_aax_layer target)
    cmake_parse_arguments(ARG "" "SHARED_CODE" "SOURCES" ${ARGN})
    add_library(${target} OBJECT ${ARG_SOURCES})
    target_include_directories(${target}
        PUBLIC "${PROJECT_SOURCE_DIR}/aax"
        PRIVATE $<TARGET_PROPERTY:${ARG_SHARED_CODE},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:${ARG_SHARED_CODE},COMPILE_DEFINITIONS>)
    target_link_libraries(${target} PRIVATE juce::juce_recommended_config_flags)
    set_target_properties(${target} PROPERTIES
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
    quorvel_enable_warnings(${target})
endfunction()

# quorvel_add_aax_bundle(<target> LAYER <target> SHARED_CODE <target> NAME <name>
#                        OUTPUT_DIRECTORY <dir> EXPORTS <version script>
#                        [SOURCES ...] [LINK_OPTIONS ...])
#
# Links the AAX host layer with a plug-in's shared code into a bundle laid out as hosts
# expect it: <dir>/<name>.aaxplugin/Contents/x86_64-linux/<name>.so. The version script
# names the only symbols the bundle exports.
function(quorvel_add_aax_bundle target)
    cmake_parse_arguments(ARG "" "LAYER;SHARED_CODE;NAME;OUTPUT_DIRECTORY;EXPORTS" "SOURCES;LINK_OPTIONS" ${ARGN})

    add_library(${target} SHARED $<TARGET_OBJECTS:${ARG_LAYER}> ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_SHARED_CODE} juce::juce_recommended_config_flags)
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:${ARG_SHARED_CODE},INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:${ARG_SHARED_CODE},COMPILE_DEFINITIONS>)
    target_link_options(${target} PRIVATE
        "LINKER:--version-script=${ARG_EXPORTS}"
        ${ARG_LINK_OPTIONS})
    # In an instrumented build the sanitizers' runtime comes with the executable that
    # loads the bundle, so the bundle's references to it stay open until then.
    if(QUORVEL_SANITIZE STREQUAL "")
        target_link_options(${target} PRIVATE "LINKER:--no-undefined")
    endif()
    set_target_properties(${target} PROPERTIES
        OUTPUT_NAME "${ARG_NAME}"
        PREFIX ""
        SUFFIX ".so"
        LIBRARY_OUTPUT_DIRECTORY "${ARG_OUTPUT_DIRECTORY}/${ARG_NAME}.aaxplugin/Contents/x86_64-linux"
        LINK_DEPENDS "${ARG_EXPORTS}"
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
    quorvel_enable_warnings(${target})
endfunction()
