# The relay client token library, shared with the relay service: no Qt here.
# Included by this folder's CMakeLists.txt and by the relay's standalone build.
add_library(verbisle_client_token STATIC
  ${CMAKE_CURRENT_LIST_DIR}/client_token.cpp ${CMAKE_CURRENT_LIST_DIR}/client_token.h)
target_include_directories(verbisle_client_token PUBLIC ${CMAKE_CURRENT_LIST_DIR})
# HMAC from nettle: small, and it needs no start-up of its own.
find_package(PkgConfig REQUIRED)
pkg_check_modules(NETTLE REQUIRED IMPORTED_TARGET nettle)
target_link_libraries(verbisle_client_token PRIVATE PkgConfig::NETTLE)
