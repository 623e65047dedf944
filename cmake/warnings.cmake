# Shared warning set; every target of ours links it.
add_library(mrimbot_warnings INTERFACE)
add_library(mrimbot::warnings ALIAS mrimbot_warnings)
target_compile_options(mrimbot_warnings INTERFACE
  -Wall -Wextra -Wshadow -Wconversion -Wsign-conversion -Wnon-virtual-dtor
  -Woverloaded-virtual -Wnull-dereference -Wformat=2)
if(MRIMBOT_WERROR)
  target_compile_options(mrimbot_warnings INTERFACE -Werror)
endif()
