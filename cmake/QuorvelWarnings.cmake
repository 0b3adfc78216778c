# Warnings for the project's own code (JUCE's sources keep their own flags).
function(quorvel_enable_warnings target)
    target_compile_options(${target} PRIVATE
        $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wno-unused-parameter>)
endfunction()
