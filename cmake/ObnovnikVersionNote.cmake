# Gives a program the FileVersion ELF note (four 16-bit numbers) from the project version,
# so that ReadFileVersion finds its build number as the Windows program found it in the PE resource.
function(obnovnik_add_version_note target)
    foreach(part MAJOR MINOR PATCH TWEAK)
        set(v ${PROJECT_VERSION_${part}})
        if(NOT v)
            set(v 0)
        endif()
        set(OBNOVNIK_VERSION_${part} ${v})
    endforeach()
    set(out ${CMAKE_BINARY_DIR}/generated/version_note.cpp)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/version_note.cpp.in ${out} @ONLY)
    target_sources(${target} PRIVATE ${out})
endfunction()
