# cmake -DSOURCE_DIR=<nectar's tree> -DBUILD_DIR=<a built nectar> -DWORK_DIR=<scratch folder>
#       -DVERSION=<x.y.z> -DGENERATOR=<generator> -DCXX=<compiler> -DBUILD_TYPE=<type>
#       -DSANITIZE=<ON|OFF> -P RunConsumer.cmake
#
# Builds and runs the consumer project (this folder) twice:
#   1. against the package: BUILD_DIR installed into WORK_DIR/prefix (libraries, headers and the
#      CMake package only), then find_package(nectar CONFIG);
#   2. with add_subdirectory(SOURCE_DIR), which must bring no tests or tools.
# Each program must print "nectar <VERSION>". Same compiler, configuration and flags as BUILD_DIR,
# so that ccache answers the second build of nectar's sources.
cmake_minimum_required(VERSION 3.25)

foreach(input IN ITEMS SOURCE_DIR BUILD_DIR WORK_DIR VERSION GENERATOR CXX)
  if(NOT DEFINED ${input} OR "${${input}}" STREQUAL "")
    message(FATAL_ERROR "RunConsumer.cmake needs -D${input}=...")
  endif()
endforeach()
if(NOT SANITIZE)
  set(SANITIZE OFF)
endif()

set(consumer ${SOURCE_DIR}/tests/consumer)
set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

# Runs a command; on failure stops with its output.
function(step what)
  string(TIMESTAMP start "%s")
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out TIMEOUT 600)
  string(TIMESTAMP end "%s")
  math(EXPR seconds "${end} - ${start}")
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "${what} failed (${code}):\n${out}")
  endif()
  message(STATUS "${what}: ${seconds} s")
  set(step_output "${out}" PARENT_SCOPE)
endfunction()

function(expect_version program)
  step("run ${program}" ${program})
  if(NOT step_output STREQUAL "nectar ${VERSION}\n")
    message(FATAL_ERROR "${program} printed \"${step_output}\", expected \"nectar ${VERSION}\"")
  endif()
endfunction()

set(common -G ${GENERATOR} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
           -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -Wno-dev)

# 1. The installed package.
step("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix} --component nectar_development)
foreach(required IN ITEMS include/nectar/Version.h include/nectar/platform/engine/App.h
                          include/nectar/social/FacebookManager.h include/nectar/simfacebook/SimFacebookSdk.h
                          include/nectar/gameserver/EmbeddedServer.h)
  if(NOT EXISTS ${prefix}/${required})
    message(FATAL_ERROR "the install has no ${required}")
  endif()
endforeach()
# The package stands on its own: nothing in it points back at the tree it was built from.
file(GLOB_RECURSE package_files ${prefix}/*.cmake ${prefix}/*.h)
foreach(file IN LISTS package_files)
  file(READ ${file} text)
  foreach(tree IN ITEMS ${SOURCE_DIR} ${BUILD_DIR})
    string(FIND "${text}" "${tree}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "${file} refers to ${tree}")
    endif()
  endforeach()
endforeach()
if(EXISTS ${prefix}/bin)
  message(FATAL_ERROR "the development component installed programs")
endif()

step("configure with find_package" ${CMAKE_COMMAND} -S ${consumer} -B ${WORK_DIR}/package ${common}
     -DNECTAR_CONSUMER_USES=package -DCMAKE_PREFIX_PATH=${prefix})
step("build with find_package" ${CMAKE_COMMAND} --build ${WORK_DIR}/package -j 6)
expect_version(${WORK_DIR}/package/social-app)
expect_version(${WORK_DIR}/package/server-app)

# 2. The source tree, added.
step("configure with add_subdirectory" ${CMAKE_COMMAND} -S ${consumer} -B ${WORK_DIR}/subdirectory ${common}
     -DNECTAR_CONSUMER_USES=subdirectory -DNECTAR_SOURCE_DIR=${SOURCE_DIR} -DNECTAR_SANITIZE=${SANITIZE})
step("build with add_subdirectory" ${CMAKE_COMMAND} --build ${WORK_DIR}/subdirectory -j 6)
expect_version(${WORK_DIR}/subdirectory/social-app)
expect_version(${WORK_DIR}/subdirectory/server-app)

file(REMOVE_RECURSE ${WORK_DIR})
