# The Windows program, cross-built from this Linux build: libjpeg-turbo
# (Debian's source, fetched by scripts/windows-deps) and, for the tests,
# GoogleTest are cross-built once into win-deps/; the project's Windows build
# goes into win/, and vorn-MAJOR.MINOR-win64.zip (vorn.exe, Vorn.chm, the
# licence and the notices of what vorn.exe holds) beside it.
include(ExternalProject)
set(win_deps ${CMAKE_BINARY_DIR}/win-deps)
file(GLOB win_jpeg_source LIST_DIRECTORIES true ${win_deps}/src/libjpeg-turbo-*)
list(FILTER win_jpeg_source EXCLUDE REGEX "\\.(tar|dsc|xz|gz)")
if(NOT win_jpeg_source)
  message(FATAL_ERROR "No libjpeg-turbo source in ${win_deps}/src: run scripts/windows-deps ${CMAKE_BINARY_DIR}")
endif()
set(toolchain ${PROJECT_SOURCE_DIR}/cmake/mingw-w64-x86_64.cmake)
# The float DCT must take the same SIMD path as on Linux to write the same bytes.
# Arithmetic coding is left out (the program writes Huffman-coded files only),
# and bits are counted with the processor's instruction instead of a 64 KiB
# table in each of two units: the same numbers, in less of the program.
ExternalProject_Add(win_jpeg
  SOURCE_DIR ${win_jpeg_source}
  BINARY_DIR ${win_deps}/jpeg-build
  INSTALL_DIR ${win_deps}/jpeg
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${toolchain} -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=<INSTALL_DIR>
             -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=ON -DREQUIRE_SIMD=ON -DWITH_TURBOJPEG=OFF
             -DWITH_ARITH_ENC=OFF -DWITH_ARITH_DEC=OFF -DCMAKE_C_FLAGS=-DUSE_CLZ_INTRINSIC)
set(win_depends win_jpeg)
if(VORN_TESTS)
  ExternalProject_Add(win_gtest
    SOURCE_DIR /usr/src/googletest
    BINARY_DIR ${win_deps}/gtest-build
    INSTALL_DIR ${win_deps}/gtest
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${toolchain} -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=<INSTALL_DIR>
               -DBUILD_GMOCK=OFF)
  list(APPEND win_depends win_gtest)
endif()
set(win_build ${CMAKE_BINARY_DIR}/win)
ExternalProject_Add(win_vorn
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${win_build}
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${toolchain} -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_WERROR=${VORN_WERROR}
             -DVORN_TESTS=${VORN_TESTS} -DVORN_BENCH=${VORN_BENCH}
  CMAKE_CACHE_ARGS "-DVORN_WINDOWS_DEPS:STRING=${win_deps}/jpeg;${win_deps}/gtest"
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  DEPENDS ${win_depends})

# What a Windows user downloads: the program without its debugging data, the
# help, Vorn's licence and the notices of the libraries built into the program.
set(VORN_WINDOWS_ZIP ${CMAKE_BINARY_DIR}/vorn-${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}-win64.zip)
find_program(MINGW_STRIP x86_64-w64-mingw32-strip REQUIRED)
add_custom_target(windows_zip ALL
  COMMAND ${CMAKE_COMMAND} -E rm -rf win-zip
  COMMAND ${CMAKE_COMMAND} -E make_directory win-zip
  COMMAND ${MINGW_STRIP} -o win-zip/vorn.exe ${win_build}/vorn.exe
  COMMAND ${CMAKE_COMMAND} -E copy Vorn.chm win-zip/
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/LICENSE win-zip/LICENSE.txt
  COMMAND ${CMAKE_COMMAND} -DJPEG_SOURCE=${win_jpeg_source} -DOUT=win-zip/THIRD-PARTY.txt
          -P ${PROJECT_SOURCE_DIR}/cmake/ThirdPartyNotices.cmake
  COMMAND ${CMAKE_COMMAND} -E chdir win-zip ${CMAKE_COMMAND} -E tar cf ${VORN_WINDOWS_ZIP} --format=zip vorn.exe Vorn.chm
          LICENSE.txt THIRD-PARTY.txt
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  BYPRODUCTS ${VORN_WINDOWS_ZIP}
  COMMENT "Packing ${VORN_WINDOWS_ZIP}")
add_dependencies(windows_zip win_vorn vorn_help)

# The Windows setup (NSIS, whose makensis runs here): the same files as the zip, installed for the user with a Start menu entry and an uninstaller.
set(VORN_WINDOWS_SETUP ${CMAKE_BINARY_DIR}/vorn-${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}-setup.exe)
find_program(MAKENSIS makensis REQUIRED)
add_custom_target(windows_setup ALL
  COMMAND ${MAKENSIS} -V2 -DVERSION=${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR} -DSOURCE=${CMAKE_BINARY_DIR}/win-zip
          -DICON=${PROJECT_SOURCE_DIR}/resources/windows/vorn.ico -DOUTFILE=${VORN_WINDOWS_SETUP}
          ${PROJECT_SOURCE_DIR}/packaging/windows/vorn.nsi
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  BYPRODUCTS ${VORN_WINDOWS_SETUP}
  COMMENT "Building ${VORN_WINDOWS_SETUP}")
add_dependencies(windows_setup windows_zip)
