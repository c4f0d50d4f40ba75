# Makes one self-contained page: the template's marker line <!--@script@--> becomes the page's
# script, and its <!--@style@--> (when a style sheet is given) an inline <style>. The script is
# the page's entry module with every module it imports, joined by esbuild into one script in
# which each module keeps its own names (esbuild renames a private name that another module also
# declares) and the modules run in import order. The script is run as a classic script under
# 'use strict', as it was written, so its top-level names can be read from the page (the tests,
# a developer's console). With a starter, the script is carried inert in
# <script type="text/plain" id="pageScript">, followed by the starter's inline <script>, which
# runs that text once the markup's first frame is drawn; without one it runs where it stands.
#
#   cmake -DESBUILD=<esbuild> -DTEMPLATE=<page.html> -DENTRY=<module.js> [-DSTYLE=<sheet.css>]
#         [-DSTARTER=<starter.js>] [-DTREE_SHAKING=ON] -DOUT=<page> -P inline_page.cmake
#
# TREE_SHAKING leaves out what the page never uses of the modules it imports (a page that takes
# a few helpers from another page's modules); without it every declaration is kept. OUT.d lists
# every file the page was made from, as a depfile for the build.
#
# The page must load nothing from outside, so everything is inlined; a style sheet or a script
# that could end its element early ("</style" or "</script" inside it) stops the build instead of
# producing a page that breaks in the browser.
cmake_minimum_required(VERSION 3.25)

foreach(required ESBUILD TEMPLATE ENTRY OUT)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "usage: cmake -DESBUILD=<esbuild> -DTEMPLATE=<html> -DENTRY=<js> [-DSTYLE=<css>] "
                        "[-DSTARTER=<js>] [-DTREE_SHAKING=ON] -DOUT=<page> -P inline_page.cmake")
  endif()
endforeach()

function(refuse_closing_tag name text closing_tag)
  string(TOLOWER "${text}" lowered)
  string(FIND "${lowered}" "</${closing_tag}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "${name} contains </${closing_tag}, which would end the inline element")
  endif()
endfunction()

function(read_inlined file closing_tag out_var)
  file(READ ${file} text)
  refuse_closing_tag(${file} "${text}" ${closing_tag})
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

# The modules joined into one script, in `out_var`; their files, absolute, in `inputs_var`.
function(join_modules out_var inputs_var)
  set(tree_shaking false)
  if(TREE_SHAKING)
    set(tree_shaking true)
  endif()
  get_filename_component(entry_dir ${ENTRY} DIRECTORY)
  execute_process(
    COMMAND ${ESBUILD} ${ENTRY} --bundle --format=esm --tree-shaking=${tree_shaking} --charset=utf8
            --log-level=warning --outfile=${OUT}.js --metafile=${OUT}.meta.json
    WORKING_DIRECTORY ${entry_dir}
    COMMAND_ERROR_IS_FATAL ANY)
  read_inlined(${OUT}.js script script)
  file(READ ${OUT}.meta.json meta)
  string(JSON count LENGTH "${meta}" inputs)
  set(inputs "")
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON input MEMBER "${meta}" inputs ${i})
    get_filename_component(input ${input} ABSOLUTE BASE_DIR ${entry_dir})
    list(APPEND inputs ${input})
  endforeach()
  file(REMOVE ${OUT}.js ${OUT}.meta.json)
  set(${out_var} "'use strict';\n${script}" PARENT_SCOPE)
  set(${inputs_var} ${inputs} PARENT_SCOPE)
endfunction()

file(READ ${TEMPLATE} page)
set(sources ${TEMPLATE})
if(DEFINED STYLE)
  read_inlined(${STYLE} style style)
  replace_marker(page "<!--@style@-->" "<style>\n${style}</style>")
  list(APPEND sources ${STYLE})
endif()
join_modules(script modules)
list(APPEND sources ${modules})
if(DEFINED STARTER)
  read_inlined(${STARTER} script starter)
  replace_marker(page "<!--@script@-->"
    "<script type=\"text/plain\" id=\"pageScript\">\n${script}</script>\n<script>\n${starter}</script>")
  list(APPEND sources ${STARTER})
else()
  replace_marker(page "<!--@script@-->" "<script>\n${script}</script>")
endif()

file(WRITE ${OUT} "${page}")
list(TRANSFORM sources REPLACE " " "\\\\ ")
list(JOIN sources " \\\n  " listed)
file(WRITE ${OUT}.d "${OUT}: \\\n  ${listed}\n")
