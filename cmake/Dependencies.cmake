# Header-only Debian packages used in place. MinGW must never see /usr/include (glibc's headers
# would shadow its own), so both trees get a folder that holds only symlinks to the packages.
set(BRIVEL_DEPS_INCLUDE ${CMAKE_BINARY_DIR}/deps/include)
file(MAKE_DIRECTORY ${BRIVEL_DEPS_INCLUDE})
foreach(dep nlohmann tl fmt)
    if(NOT EXISTS /usr/include/${dep})
        message(FATAL_ERROR "/usr/include/${dep} is missing: run scripts/test once (it installs the Debian packages)")
    endif()
    file(CREATE_LINK /usr/include/${dep} ${BRIVEL_DEPS_INCLUDE}/${dep} SYMBOLIC)
endforeach()

add_library(brivel_deps INTERFACE)
target_include_directories(brivel_deps SYSTEM INTERFACE ${BRIVEL_DEPS_INCLUDE})
# No format string here asks for the locale ({:L}); without this, fmt's locale support links all
# of libstdc++'s locale facets (about 400 KB) into each Windows program.
target_compile_definitions(brivel_deps INTERFACE FMT_HEADER_ONLY "FMT_STATIC_THOUSANDS_SEPARATOR=','")
