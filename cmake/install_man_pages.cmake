# Lays out the manual pages as they are installed: each page compressed with gzip -9n (no name or
# time stamp inside, so the same page always gives the same bytes), and each short command name a
# symbolic link to its command's compressed page, as Debian wants alias pages.
#
#   cmake -DMAN_DIR=<generated pages> -DOUT_DIR=<installed layout> -DBRINDLE=<program> -P install_man_pages.cmake
#
# A page whose whole text is one `.so man1/<page>.1` line is an alias page and becomes a link to
# <page>.1.gz. A short name that has no page of its own (as `brindle help` lists them:
# "compress-image (compress) ...") gets a link to its command's page too, so that `man
# brindle-compress` works whether or not the generator writes alias pages.
cmake_minimum_required(VERSION 3.25)

foreach(var MAN_DIR OUT_DIR BRINDLE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "install_man_pages.cmake: ${var} is not set")
  endif()
endforeach()
find_program(GZIP gzip REQUIRED)

file(REMOVE_RECURSE ${OUT_DIR})
file(MAKE_DIRECTORY ${OUT_DIR})

file(GLOB pages RELATIVE ${MAN_DIR} ${MAN_DIR}/*.1)
foreach(page IN LISTS pages)
  file(READ ${MAN_DIR}/${page} text)
  string(STRIP "${text}" text)
  if(text MATCHES "^\\.so man1/([A-Za-z0-9._-]+\\.1)$")
    set(target ${CMAKE_MATCH_1})
    if(target STREQUAL page OR NOT EXISTS ${MAN_DIR}/${target})
      message(FATAL_ERROR "install_man_pages.cmake: ${page} points at ${target}, which is not there")
    endif()
    file(CREATE_LINK ${target}.gz ${OUT_DIR}/${page}.gz SYMBOLIC)
  else()
    execute_process(COMMAND ${GZIP} -9n -c ${MAN_DIR}/${page} OUTPUT_FILE ${OUT_DIR}/${page}.gz
                    RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "install_man_pages.cmake: gzip failed on ${page}")
    endif()
  endif()
endforeach()

execute_process(COMMAND ${BRINDLE} help OUTPUT_VARIABLE help RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install_man_pages.cmake: ${BRINDLE} help failed")
endif()
string(REGEX MATCHALL "\n  [a-z0-9-]+ +\\([a-z0-9-]+\\)" rows "${help}")
foreach(row IN LISTS rows)
  string(REGEX MATCH "([a-z0-9-]+) +\\(([a-z0-9-]+)\\)" _ "${row}")
  set(page brindle-${CMAKE_MATCH_1}.1)
  set(alias brindle-${CMAKE_MATCH_2}.1)
  if(NOT EXISTS ${MAN_DIR}/${page})
    message(FATAL_ERROR "install_man_pages.cmake: no page ${page} for the command ${CMAKE_MATCH_1}")
  endif()
  if(NOT EXISTS ${OUT_DIR}/${alias}.gz)
    file(CREATE_LINK ${page}.gz ${OUT_DIR}/${alias}.gz SYMBOLIC)
  endif()
endforeach()
