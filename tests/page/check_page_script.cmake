# Parses the one inline script of a built page with node, without running it:
#
#   cmake -DNODE=<node> -DPAGE=<page> -DOUT=<script file> -P check_page_script.cmake
#
# The fragments of the main page become one script, so a top-level name that two fragments
# declare is a syntax error that stops the whole page; this finds it without a browser. The
# script is left in OUT, so the line numbers in the message can be looked up there (each
# fragment starts at its "// ---- <name>" line).
cmake_minimum_required(VERSION 3.25)

if(NOT DEFINED NODE OR NOT DEFINED PAGE OR NOT DEFINED OUT)
  message(FATAL_ERROR "usage: cmake -DNODE=<node> -DPAGE=<page> -DOUT=<script file> -P check_page_script.cmake")
endif()

file(READ ${PAGE} page)
string(FIND "${page}" "<script>" open)
string(FIND "${page}" "<script" last_open REVERSE)
string(FIND "${page}" "</script>" close)
if(open EQUAL -1 OR close EQUAL -1 OR NOT open EQUAL last_open)
  message(FATAL_ERROR "${PAGE} must hold exactly one inline <script>")
endif()
math(EXPR start "${open} + 8")
math(EXPR length "${close} - ${start}")
string(SUBSTRING "${page}" ${start} ${length} script)
file(WRITE ${OUT} "${script}")

execute_process(COMMAND ${NODE} --check ${OUT} RESULT_VARIABLE status ERROR_VARIABLE problem)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the script of ${PAGE} does not parse:\n${problem}")
endif()
