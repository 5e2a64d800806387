# Installs the OWUtils build BUILD_DIR into WORK_DIR/prefix, checks the layout, runs the
# installed owutil, then builds the client project SOURCE_DIR against the installed tree (CMake
# package and pkg-config file) and runs both client programs.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DLIBDIR=lib -DGENERATOR=Ninja
#         [-DCXX_COMPILER=...] [-DCLIENT_FLAGS=...] -P RunInstallTest.cmake
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    list(JOIN ARGN " " line)
    message(FATAL_ERROR "failed (${rc}): ${line}\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

function(expect_match text regex what)
  if(NOT text MATCHES "${regex}")
    message(FATAL_ERROR "${what}: expected to match '${regex}', got:\n${text}")
  endif()
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
# Every program run here keeps its stores in the work folder, never in the user's state folder.
set(ENV{OWUTILS_STATE_DIR} ${WORK_DIR}/state)
unset(ENV{OWUTILS_DEBUG_OUTPUT})
file(MAKE_DIRECTORY ${WORK_DIR}/state)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

foreach(file
    bin/owutil
    ${LIBDIR}/libOWUtils.so
    include/owutils/tstring.h
    include/owutils/Exceptions.h
    ${LIBDIR}/cmake/OWUtils/OWUtilsConfig.cmake
    ${LIBDIR}/cmake/OWUtils/OWUtilsConfigVersion.cmake
    ${LIBDIR}/cmake/OWUtils/OWUtilsTargets.cmake
    ${LIBDIR}/pkgconfig/owutils.pc)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
# The resource modules lie beside the library, in English and German.
foreach(module AppRes EngineRes LFRes AppMsg)
  foreach(language 409 407)
    if(NOT EXISTS ${prefix}/${LIBDIR}/OW${module}${language}.so)
      message(FATAL_ERROR "resource module not installed beside the library: OW${module}${language}.so")
    endif()
  endforeach()
endforeach()

# The installed tool runs from the installed tree (its library found through its run path).
run(${prefix}/bin/owutil --help)
expect_match("${out}" "Usage: owutil" "owutil --help")
run(${prefix}/bin/owutil types)
expect_match("${out}" "\n13 +aes256 +256 +16 +256-bit AES\n" "owutil types")
run(${prefix}/bin/owutil digest --string abc)
expect_match("${out}" "^a9993e364706816aba3e25717850c26c9cd0d89d\n$" "owutil digest")
# The installed library finds the installed modules beside it (default drive map C=/).
run(${CMAKE_COMMAND} -E env --unset=OWUTILS_DRIVES ${prefix}/bin/owutil oem)
expect_match("${out}" "^version: [0-9]+\\.[0-9]+ build [0-9]+\n" "owutil oem")

# The README's examples ("Using the library from a program"), taken from its text as quoted there,
# in their order; the client project builds them.
file(READ ${SOURCE_DIR}/../../README.md rest)
foreach(name settings event_source encrypt_file digest exceptions)
  string(FIND "${rest}" "```cpp\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "README.md quotes no example for ${name}")
  endif()
  math(EXPR at "${at} + 7")
  string(SUBSTRING "${rest}" ${at} -1 rest)
  string(FIND "${rest}" "```" end)
  string(SUBSTRING "${rest}" 0 ${end} text)
  file(WRITE ${WORK_DIR}/examples/${name}.cpp "${text}")
  string(SUBSTRING "${rest}" ${end} -1 rest)
endforeach()
string(FIND "${rest}" "```cpp\n" at)
if(NOT at EQUAL -1)
  message(FATAL_ERROR "README.md quotes an example this test does not know")
endif()

set(configure ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build -G ${GENERATOR}
  -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Release -DOWUTILS_EXAMPLES_DIR=${WORK_DIR}/examples)
if(CXX_COMPILER)
  list(APPEND configure -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
endif()
if(CLIENT_FLAGS)
  list(APPEND configure "-DCMAKE_CXX_FLAGS=${CLIENT_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${CLIENT_FLAGS}")
endif()
run(${configure})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
foreach(client client client_pkgconfig)
  run(${WORK_DIR}/build/${client})
  expect_match("${out}" "^client 19\ncaught PreconditionFailed0\nsha1\\(abc\\) a9993e364706816aba3e25717850c26c9cd0d89d\n$"
    "${client}")
  message(STATUS "${client}: ${out}")
endforeach()

# The README's pkg-config command line, with the run path it gives the program.
if(NOT CXX_COMPILER)
  set(CXX_COMPILER c++)
endif()
run(${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${prefix}/${LIBDIR}/pkgconfig sh -c
  "${CXX_COMPILER} -std=c++20 ${SOURCE_DIR}/client.cpp -o ${WORK_DIR}/client_readme \
   $(pkg-config --cflags --libs owutils) -Wl,-rpath,$(pkg-config --variable=libdir owutils) ${CLIENT_FLAGS}")
run(${WORK_DIR}/client_readme)
expect_match("${out}" "^client 19\n" "the README's pkg-config client")

# The README's examples do what it says.
set(bin ${WORK_DIR}/build)
run(${bin}/settings)
expect_match("${out}" "^KeepDays = 30\n$" "settings example")

run(${bin}/event_source ${bin}/OWBackupMsg409.so)
expect_match("${out}" "^\\[BackupAgent - [^]\n]+ - Error\\]\nException '[^\n]*\n.*THROWN FROM.*\n---\n\\[BackupAgent - [^]\n]+ - Information\\]\nBackup run \"nightly\" started\\.[\r\n]*---\n$"
  "event_source example")

set(data ${WORK_DIR}/data.txt)
file(WRITE ${data} "abc")
run(${bin}/digest ${data})
expect_match("${out}" "^sha1\\(abc\\) a9993e364706816aba3e25717850c26c9cd0d89d\n900150983cd24fb0d6963f7d28e17f72  ${data}\n$"
  "digest example")
run(${bin}/encrypt_file ${data})
expect_match("${out}" "^encrypted ${data}\n$" "encrypt_file example")
execute_process(COMMAND ${bin}/encrypt_file ${WORK_DIR}/missing.txt RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(NOT rc EQUAL 1)
  message(FATAL_ERROR "encrypt_file of a missing file: exit ${rc}, expected 1: ${out}")
endif()
expect_match("${out}" "^cannot encrypt ${WORK_DIR}/missing.txt: [^\n]+ \\(error 2\\)\n$" "encrypt_file example (missing)")

run(${bin}/exceptions)
expect_match("${out}" "^PreconditionFailed0: [^\n]*hexEncryptionCode.empty\\(\\) == false" "exceptions example")
file(REMOVE_RECURSE ${WORK_DIR})
