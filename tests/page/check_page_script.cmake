# Parses the page script of a built page (the text its starter runs) with node, without running it:
#
#   cmake -DNODE=<node> -DPAGE=<page> -DOUT=<script file> -P check_page_script.cmake
#
# The modules of the main page become one script, run as a classic script under 'use strict';
# a script that does not parse as one stops the whole page, and this finds it without a browser.
# The script is left in OUT, so the line numbers in the message can be looked up there (each
# module starts at its "// <name>.js" line).
cmake_minimum_required(VERSION 3.25)

if(NOT DEFINED NODE OR NOT DEFINED PAGE OR NOT DEFINED OUT)
  message(FATAL_ERROR "usage: cmake -DNODE=<node> -DPAGE=<page> -DOUT=<script file> -P check_page_script.cmake")
endif()

file(READ ${PAGE} page)
set(opening "<script type=\"text/plain\" id=\"pageScript\">")
string(FIND "${page}" "${opening}" open)
string(FIND "${page}" "${opening}" last_open REVERSE)
if(open EQUAL -1 OR NOT open EQUAL last_open)
  message(FATAL_ERROR "${PAGE} must hold exactly one page script (${opening})")
endif()
string(LENGTH "${opening}" opening_length)
math(EXPR start "${open} + ${opening_length}")
string(SUBSTRING "${page}" ${start} -1 rest)
string(FIND "${rest}" "</script>" length)
string(SUBSTRING "${rest}" 0 ${length} script)
file(WRITE ${OUT} "${script}")

execute_process(COMMAND ${NODE} --check ${OUT} RESULT_VARIABLE status ERROR_VARIABLE problem)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the script of ${PAGE} does not parse:\n${problem}")
endif()
