# Writes the notices of what is linked statically into vorn.exe: libjpeg-turbo
# (from the source it was built from) and the MinGW-w64 runtime, GCC's
# runtime libraries included (from the cross-compiler's packages).
# cmake -DJPEG_SOURCE=<libjpeg-turbo source> -DOUT=<file> -P ThirdPartyNotices.cmake
set(text "Vorn for Windows: notices of the software built into vorn.exe\n")
string(APPEND text "==============================================================\n\n")
string(APPEND text "vorn.exe holds, besides Vorn itself (MIT licence, LICENSE.txt), parts of the\n")
string(APPEND text "following software, whose licences ask for these notices.\n")
macro(notice title file)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "The notice ${file} is missing")
  endif()
  file(READ "${file}" body)
  string(APPEND text "\n\n==== ${title} (${file}) ====\n\n${body}")
endmacro()
notice("libjpeg-turbo: licences" "${JPEG_SOURCE}/LICENSE.md")
notice("libjpeg-turbo: the Independent JPEG Group's README" "${JPEG_SOURCE}/README.ijg")
notice("MinGW-w64 runtime and winpthreads" "/usr/share/doc/mingw-w64-common/copyright")
notice("GCC runtime libraries (libgcc, libstdc++), with the GCC Runtime Library Exception"
       "/usr/share/doc/gcc-mingw-w64-base/copyright")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUT}" "${text}")
