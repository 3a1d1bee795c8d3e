# The plug-in exports only its entry points (template instantiations of the standard
# library would otherwise leak out with default visibility). zq_k is created after the
# parts, so the option is added at the end of this directory.
cmake_language(DEFER DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} CALL
  target_link_options zq_k PRIVATE "-Wl,--version-script=${CMAKE_CURRENT_SOURCE_DIR}/link/zq_k.map")
cmake_language(DEFER DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} CALL
  set_property TARGET zq_k APPEND PROPERTY LINK_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/link/zq_k.map")
