# Makes one self-contained page from a folder of fragments: the template's marker lines
# <!--@style@--> and <!--@script@--> become an inline <style> and the page script. The script
# fragments are joined into one inert <script type="text/plain" id="pageScript">, followed by
# the starter's inline <script>, which runs that text once the markup's first frame is drawn.
#
#   cmake -DPAGE_DIR=<folder with fragments.cmake> -DOUT=<page> -P inline_page.cmake
#
# The page must load nothing from outside, so everything is inlined; a fragment that could end
# its element early ("</style" or "</script" inside it) stops the build instead of producing a
# page that breaks in the browser.
cmake_minimum_required(VERSION 3.25)

if(NOT DEFINED PAGE_DIR OR NOT DEFINED OUT)
  message(FATAL_ERROR "usage: cmake -DPAGE_DIR=<dir> -DOUT=<file> -P inline_page.cmake")
endif()
include(${PAGE_DIR}/fragments.cmake)

function(read_fragment name closing_tag out_var)
  file(READ ${PAGE_DIR}/${name} text)
  string(TOLOWER "${text}" lowered)
  string(FIND "${lowered}" "</${closing_tag}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "${name} contains </${closing_tag}, which would end the inline element")
  endif()
  set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

function(replace_marker page_var marker replacement)
  string(FIND "${${page_var}}" "${marker}" first)
  string(FIND "${${page_var}}" "${marker}" last REVERSE)
  if(first EQUAL -1 OR NOT first EQUAL last)
    message(FATAL_ERROR "the template must hold ${marker} exactly once")
  endif()
  string(REPLACE "${marker}" "${replacement}" replaced "${${page_var}}")
  set(${page_var} "${replaced}" PARENT_SCOPE)
endfunction()

file(READ ${PAGE_DIR}/${MAIN_PAGE_TEMPLATE} page)
read_fragment(${MAIN_PAGE_STYLE} style style)
set(script "")
foreach(fragment IN LISTS MAIN_PAGE_SCRIPTS)
  read_fragment(${fragment} script text)
  string(APPEND script "// ---- ${fragment}\n${text}\n")
endforeach()

replace_marker(page "<!--@style@-->" "<style>\n${style}</style>")
read_fragment(${MAIN_PAGE_STARTER} script starter)
replace_marker(page "<!--@script@-->"
  "<script type=\"text/plain\" id=\"pageScript\">\n'use strict';\n${script}</script>\n<script>\n${starter}</script>")

file(WRITE ${OUT} "${page}")
