# cmake -DROOT=<source tree> -P CheckLayering.cmake
#
# Every quoted #include under src/ must name a file of src/ as the compiler finds it (next to the
# including file, else from src/, the only project folder on the libraries' include path), spelled
# without "..". Under src/platform/ it must also name a file of src/platform/: the stand-ins know
# nothing of the layer. So a source of the layer or of the platform cannot reach the simulated
# Facebook, the game server or the tests however the path is written.
cmake_minimum_required(VERSION 3.25)

set(src ${ROOT}/src)
file(GLOB_RECURSE sources LIST_DIRECTORIES false ${src}/*.h ${src}/*.cpp)
set(problems "")
foreach(file IN LISTS sources)
  file(RELATIVE_PATH name ${src} ${file})
  get_filename_component(dir ${file} DIRECTORY)
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" included "${line}")
    if(included MATCHES "(^|/)\\.\\.(/|$)")
      list(APPEND problems "src/${name}: \"${included}\" climbs out of its folder")
      continue()
    endif()
    if(included STREQUAL "Version.h")
      set(target ${src}/Version.h.in)  # generated into the build tree from this template
    elseif(EXISTS ${dir}/${included})
      set(target ${dir}/${included})
    elseif(EXISTS ${src}/${included})
      set(target ${src}/${included})
    else()
      list(APPEND problems "src/${name}: \"${included}\" is not a file of src/")
      continue()
    endif()
    file(REAL_PATH ${target} target)
    file(RELATIVE_PATH target_name ${src} ${target})
    if(name MATCHES "^platform/" AND NOT target_name MATCHES "^platform/")
      list(APPEND problems "src/${name}: \"${included}\" is outside the platform (src/${target_name})")
    endif()
  endforeach()
endforeach()

list(LENGTH sources count)
if(count EQUAL 0)
  message(FATAL_ERROR "no sources under ${src}")
endif()
if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "Includes across the layers:\n  ${text}")
endif()
message(STATUS "${count} files under src/, every include inside its layer")
