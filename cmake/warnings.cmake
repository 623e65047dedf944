# Shared warning set; every target of ours links it.
add_library(mrimbot_warnings INTERFACE)
add_library(mrimbot::warnings ALIAS mrimbot_warnings)
target_compile_options(mrimbot_warnings INTERFACE
  -Wall -Wextra -Wshadow -Wconversion -Wsign-conversion -Wnon-virtual-dtor
  -Woverloaded-virtual -Wnull-dereference -Wformat=2)
if(MRIMBOT_WERROR)
  target_compile_options(mrimbot_warnings INTERFACE -Werror)
endif()
# GCC 12 at -O3 warns of overlapping copies inside libstdc++'s own string
# code for "text" + std::string (its bug 105329): nothing of ours to mend.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(mrimbot_warnings INTERFACE $<$<CONFIG:Release>:-Wno-restrict>)
endif()
