# One library per layer, with an include folder that only the layer's users see.
#
#   quelnix_add_layer(<target> <folder> <source>...)
#
# makes <target> a static library of the sources, and gives it the include folder
# ${CMAKE_BINARY_DIR}/include/<target>/, which holds nothing but a link <folder> to the layer's own
# source folder. "<folder>/name.hpp" then resolves only for the layer itself and for targets that
# link it, so an include that goes the wrong way names a file that is not there and fails to compile.
# No source file moves. Link the layers below with target_link_libraries: PRIVATE unless a type of
# theirs appears in this layer's headers.
function(quelnix_add_layer target folder)
  add_library(${target} STATIC ${ARGN})
  set(include_folder ${CMAKE_BINARY_DIR}/include/${target})
  file(MAKE_DIRECTORY ${include_folder})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${folder} ${include_folder}/${folder} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${include_folder})
endfunction()

# The stricter warnings, target by target, so that a library can take them on once it is clean:
# conversions that may change a value or its sign, and names that hide others.
function(quelnix_strict_warnings)
  foreach(target ${ARGN})
    target_compile_options(${target} PRIVATE -Wconversion -Wsign-conversion -Wshadow)
  endforeach()
endfunction()
