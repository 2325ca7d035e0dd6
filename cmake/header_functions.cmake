# The functions include/tarnwick.h declares, read from the header itself, so that a function added
# there reaches every list of exports (the WebAssembly module's, the symbol check's) without a
# second list to keep.
function(tarnwick_header_functions out)
  file(STRINGS ${PROJECT_SOURCE_DIR}/include/tarnwick.h declarations REGEX "^TARNWICK_API ")
  set(names)
  foreach(declaration ${declarations})
    if(declaration MATCHES "[ *](tarnwick_[a-z_]+)\\(")
      list(APPEND names ${CMAKE_MATCH_1})
    endif()
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/include/tarnwick.h)
  set(${out} ${names} PARENT_SCOPE)
endfunction()
