# Builds the Debian packages of the OWUtils build BUILD_DIR into WORK_DIR with cpack and checks
# the split: the run-time library with its resource modules, -dev with headers, CMake package and
# pkg-config file, and the tool; no file in two packages; -dev and the tool ask for the run-time
# package; the tool runs from the run-time and tool packages alone.
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -P RunPackageTest.cmake
cmake_policy(VERSION 3.25)
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_CPACK_COMMAND} -G DEB -B ${WORK_DIR} --config ${BUILD_DIR}/CPackConfig.cmake
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cpack failed (${rc}):\n${out}\n${err}")
endif()

# package name -> files it must hold (the run-time package is named after the soname)
set(runtime_files ./usr/lib/libOWUtils.so.19 ./usr/lib/OWEngineRes409.so ./usr/lib/OWAppMsg407.so)
set(dev_files ./usr/lib/libOWUtils.so ./usr/include/owutils/tstring.h ./usr/lib/cmake/OWUtils/OWUtilsConfig.cmake
  ./usr/lib/cmake/OWUtils/OWUtilsTargets.cmake ./usr/lib/pkgconfig/owutils.pc)
set(tool_files ./usr/bin/owutil)
set(names libowutils19 libowutils-dev owutil)
set(kinds runtime dev tool)

set(all_files "")
foreach(name kind IN ZIP_LISTS names kinds)
  file(GLOB deb ${WORK_DIR}/${name}_*.deb)
  list(LENGTH deb count)
  if(NOT count EQUAL 1)
    file(GLOB made ${WORK_DIR}/*.deb)
    message(FATAL_ERROR "expected one ${name}_*.deb in ${WORK_DIR}, found: ${made}")
  endif()
  set(${kind}_deb ${deb})
  execute_process(COMMAND dpkg-deb --contents ${deb} OUTPUT_VARIABLE contents)
  foreach(entry ${${kind}_files})
    if(NOT contents MATCHES " ${entry}( |\n)")
      message(FATAL_ERROR "${name} lacks ${entry}:\n${contents}")
    endif()
  endforeach()
  # Files (not folders) of this package; none may be in another one.
  string(REGEX MATCHALL " \\./[^\n]*[^/\n]\n" entries "${contents}")
  foreach(entry ${entries})
    string(REGEX REPLACE " -> .*" "" entry "${entry}")
    string(STRIP "${entry}" entry)
    if(entry IN_LIST all_files)
      message(FATAL_ERROR "${entry} is in ${name} and in another package: they cannot be installed side by side")
    endif()
    list(APPEND all_files ${entry})
  endforeach()
  execute_process(COMMAND dpkg-deb --field ${deb} Package Version Depends Section OUTPUT_VARIABLE fields)
  message(STATUS "${deb}\n${fields}")
  if(NOT kind STREQUAL "runtime" AND NOT fields MATCHES "Depends:[^\n]*libowutils19 \\(= 19\\.")
    message(FATAL_ERROR "${name} does not depend on its run-time library:\n${fields}")
  endif()
endforeach()

# The run-time and tool packages alone make a working tool (its stores in the work folder).
set(root ${WORK_DIR}/root)
set(ENV{OWUTILS_STATE_DIR} ${WORK_DIR}/state)
foreach(deb ${runtime_deb} ${tool_deb})
  execute_process(COMMAND dpkg-deb -x ${deb} ${root} RESULT_VARIABLE rc)
endforeach()
execute_process(COMMAND ${root}/usr/bin/owutil digest --string abc RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "a9993e364706816aba3e25717850c26c9cd0d89d\n")
  message(FATAL_ERROR "owutil from the run-time and tool packages failed (${rc}): ${out}${err}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
