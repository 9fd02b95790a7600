list(APPEND APP_SOURCES widgets/math/math_item.cpp widgets/math/math_item.h)
list(APPEND APP_LIBS verbisle_math)
include_directories(${CMAKE_CURRENT_LIST_DIR})
