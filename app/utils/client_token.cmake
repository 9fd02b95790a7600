# The relay client token library, shared with the relay service: no Qt here.
# Included by this folder's CMakeLists.txt and by the relay's standalone build.
add_library(verbisle_client_token STATIC
  ${CMAKE_CURRENT_LIST_DIR}/client_token.cpp ${CMAKE_CURRENT_LIST_DIR}/client_token.h)
target_include_directories(verbisle_client_token PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(verbisle_client_token PRIVATE OpenSSL::Crypto)
