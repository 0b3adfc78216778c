# cmake -DBUNDLE=<path> -DEXPECTED=<name;name;...> -P CheckExports.cmake
#
# Fails unless the bundle's dynamic symbol table defines exactly the expected names: the
# host finds the entry points by name, and nothing else of the plug-in (JUCE included)
# may clash with what the host or other plug-ins bring.
execute_process(COMMAND nm -D --defined-only --format=just-symbols "${BUNDLE}"
    OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "nm failed on ${BUNDLE}")
endif()

string(REPLACE "\n" ";" symbols "${symbols}")
list(FILTER symbols EXCLUDE REGEX "^$")
list(SORT symbols)
set(expected ${EXPECTED})
list(SORT expected)

if(NOT symbols STREQUAL expected)
    message(FATAL_ERROR "exported: ${symbols}\nexpected: ${expected}")
endif()
