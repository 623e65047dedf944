# Reads cmake/layers.txt, the one table of which room may include which.
file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/layers.txt MRIMBOT_LAYER_LINES REGEX "^[a-z]")
foreach(line IN LISTS MRIMBOT_LAYER_LINES)
  if(NOT line MATCHES "^([a-z_/]+):(.*)$")
    message(FATAL_ERROR "cmake/layers.txt: cannot read '${line}'")
  endif()
  set(room ${CMAKE_MATCH_1})
  string(STRIP "${CMAKE_MATCH_2}" below)
  separate_arguments(below UNIX_COMMAND "${below}")
  set(MRIMBOT_LAYER_ROOMS_${room} ${below})
  set(MRIMBOT_LAYER_KNOWN_${room} TRUE)
endforeach()

# The library a room builds: app/<name> is mrimbot::<name>, proto and client
# their own.
function(mrimbot_room_target room out)
  string(REGEX REPLACE "^app/" "" name ${room})
  set(${out} mrimbot::${name} PARENT_SCOPE)
endfunction()

# mrimbot_link_layer(target room): links target to the libraries of the rooms
# below room, as the table says.
function(mrimbot_link_layer target room)
  if(NOT MRIMBOT_LAYER_KNOWN_${room})
    message(FATAL_ERROR "${room} has no line in cmake/layers.txt: say which rooms it may include")
  endif()
  foreach(below IN LISTS MRIMBOT_LAYER_ROOMS_${room})
    mrimbot_room_target(${below} lib)
    target_link_libraries(${target} PUBLIC ${lib})
  endforeach()
endfunction()
