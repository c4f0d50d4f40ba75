# The libraries the program opens at run time (base/shared_library.h) rather than links.
#
# Each is named by its soname, taken here from the very library the build compiles against, so
# that the program asks the loader for the library whose header checked its calls, and a new
# major version of the library is a rebuild, not a silent mismatch. No DT_NEEDED entry names these
# libraries, so packaging tools (dpkg-shlibdeps, rpm's requires) cannot see them; the program
# lists them in an ELF note of the freedesktop.org format for dlopen() dependencies, section
# ".note.dlopen", which debhelper's dh_dlopenlibdeps and rpm read (and `readelf -p .note.dlopen`
# shows). The libraries the program's carried HTTP module links (shell/carried_library.h) are
# hidden the same way, inside the program's own bytes, and are listed there too.

# seekwell_opened_library(<name>
#   [SOURCE <file> DEFINE <macro>]                             the file that opens it is compiled
#                                                              with <macro>="<soname>"
#   [FEATURE <feature> PRIORITY <priority> DESCRIPTION <text>])  listed in the program's note;
#                                                              priority: required, recommended
#                                                              or suggested
# <name> is the library's link name (gtk-3 for libgtk-3.so). Call it in the folder whose
# CMakeLists.txt lists <file>.
function(seekwell_opened_library name)
  cmake_parse_arguments(L "" "SOURCE;DEFINE;FEATURE;PRIORITY;DESCRIPTION" "" ${ARGN})
  find_library(SEEKWELL_OPENED_${name} NAMES ${name} REQUIRED)
  # The dynamic section's SONAME, as objdump prints it (CMake 3.25 reads no soname itself).
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p "${SEEKWELL_OPENED_${name}}"
                  OUTPUT_VARIABLE headers RESULT_VARIABLE failed ERROR_VARIABLE error)
  string(REGEX MATCH "\n *SONAME +([^ \n]+)" found "${headers}")
  set(soname "${CMAKE_MATCH_1}")
  if(failed OR NOT soname)
    message(FATAL_ERROR "no soname in ${SEEKWELL_OPENED_${name}}: ${error}")
  endif()
  if(L_SOURCE)
    set_property(SOURCE ${L_SOURCE} APPEND PROPERTY COMPILE_DEFINITIONS ${L_DEFINE}="${soname}")
  endif()
  if(L_FEATURE)
    set_property(GLOBAL APPEND PROPERTY SEEKWELL_DLOPEN_ENTRIES
      "{\\\"soname\\\":[\\\"${soname}\\\"],\\\"feature\\\":\\\"${L_FEATURE}\\\",\\\"description\\\":\\\"${L_DESCRIPTION}\\\",\\\"priority\\\":\\\"${L_PRIORITY}\\\"}")
  endif()
endfunction()

# Adds the note of every library listed by seekwell_opened_library to `target` (an executable:
# the note must be in a file the link takes whole, not in an archive member nothing refers to).
function(seekwell_dlopen_note target)
  get_property(entries GLOBAL PROPERTY SEEKWELL_DLOPEN_ENTRIES)
  list(JOIN entries "," SEEKWELL_DLOPEN_JSON)
  set(SEEKWELL_DLOPEN_JSON "[${SEEKWELL_DLOPEN_JSON}]")
  set(note ${CMAKE_BINARY_DIR}/generated/dlopen_note.cpp)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/dlopen_note.cpp.in ${note} @ONLY)
  target_sources(${target} PRIVATE ${note})
endfunction()
