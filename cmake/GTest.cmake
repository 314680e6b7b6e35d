# GoogleTest built from Debian's sources with whichever toolchain this tree uses.
set(GTEST_SRC /usr/src/googletest/googletest)
add_library(gtest STATIC ${GTEST_SRC}/src/gtest-all.cc)
target_include_directories(gtest SYSTEM PUBLIC ${GTEST_SRC}/include PRIVATE ${GTEST_SRC})
find_package(Threads REQUIRED)
target_link_libraries(gtest PUBLIC Threads::Threads)
target_compile_options(gtest PRIVATE -w -Wno-error)
