# The tests' TMPDIR: with CHECK off, made anew and empty; with CHECK on,
# a failure naming whatever the tests left in it, which is then removed.
# Usage: cmake -D DIR=<directory> -D CHECK=ON|OFF -P tmpdir.cmake
if(CHECK)
  file(GLOB left LIST_DIRECTORIES true "${DIR}/*" "${DIR}/.*")
  if(left)
    file(REMOVE_RECURSE ${left})
    list(JOIN left "\n  " names)
    message(FATAL_ERROR "left in TMPDIR by the tests:\n  ${names}")
  endif()
else()
  file(REMOVE_RECURSE "${DIR}")
  file(MAKE_DIRECTORY "${DIR}")
endif()
