# Output layout, run paths, warnings and the sanitizer switch shared by the whole project and
# by a stand-alone build of the test framework. Expects ZEMO_WERROR, ZEMO_SANITIZE and ZEMO_SANITIZE_THREAD defined.
include(GNUInstallDirs)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
# The build tree carries the install run path from the start: CMake would otherwise pad the
# build run path with an empty entry (kept for rewriting at install), and an empty entry makes
# the loader search the working directory first. Libraries linked from outside the tree (a
# user's libzemo.so) keep their directory.
set(CMAKE_BUILD_WITH_INSTALL_RPATH ON)
set(CMAKE_INSTALL_RPATH_USE_LINK_PATH ON)
set(CMAKE_INSTALL_RPATH "$ORIGIN/../lib" "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
list(REMOVE_DUPLICATES CMAKE_INSTALL_RPATH)

add_compile_options(-Wall -Wextra)
# Debug information names sources relative to the checkout, so that builds of the same sources in
# different checkouts are alike (and a compiler cache shared between them serves the same objects).
add_compile_options(-fdebug-prefix-map=${CMAKE_SOURCE_DIR}=.)
if(ZEMO_WERROR)
  add_compile_options(-Werror)
endif()
if(ZEMO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(ZEMO_SANITIZE_THREAD)
  if(ZEMO_SANITIZE)
    message(FATAL_ERROR "ZEMO_SANITIZE_THREAD and ZEMO_SANITIZE exclude each other")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
