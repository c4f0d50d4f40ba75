# Writes OUT, the linker's dynamic list for a program that loads MODULE: every name in the
# module's dynamic symbol table (read with NM), versions dropped.
#
# Run at build time: cmake -DNM=nm -DMODULE=module.so -DOUT=list -P module_exports.cmake
#
# A program exports only the names of its list that it defines, so listing names it does not
# define (the C and C++ libraries', the module's own) changes nothing. The names the module
# refers to are what its calls bind to. The names it defines count too: where the program
# defines one as well (an inline function, its static locals, an inline variable such as the
# lock-order check's per-thread state), the module's references bind to the program's copy, so
# the two share one object, as they would if the program exported every name it has.
execute_process(COMMAND ${NM} --dynamic --format=posix ${MODULE}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NM} could not read ${MODULE}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
if(NOT lines)
  message(FATAL_ERROR "${MODULE} has no dynamic symbols")
endif()
set(list "{\n")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^([^ @]+).*" "\\1" name "${line}")
  string(APPEND list "  \"${name}\";\n")
endforeach()
string(APPEND list "};\n")
file(WRITE ${OUT} "${list}")
