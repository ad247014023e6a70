# Warnings for the project's own sources only; JUCE's modules keep their own flags.
function(zarn_enable_warnings target)
    set(sources ${ARGN})
    if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
        set_source_files_properties(${sources} TARGET_DIRECTORY ${target}
            PROPERTIES COMPILE_OPTIONS "-Wall;-Wextra;-Wshadow;-Wnon-virtual-dtor;-Wconversion;-Wno-sign-conversion")
    endif()
endfunction()
