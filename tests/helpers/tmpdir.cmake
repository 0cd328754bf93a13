# The tests' TMPDIR: with CHECK off, made anew and empty; with CHECK on,
# a failure naming whatever the tests left in it, which is then removed.
# Either fails, naming it, when something stays that cannot be removed.
# Usage: cmake -D DIR=<directory> -D CHECK=ON|OFF -P tmpdir.cmake

# The entries of FOLDER, dot files too.  The folder's name is a pattern
# that matches only itself: a checkout's path may hold '*', '?' or '['.
function(entries out folder)
  string(REPLACE "[" "[[]" pattern "${folder}")
  string(REPLACE "*" "[*]" pattern "${pattern}")
  string(REPLACE "?" "[?]" pattern "${pattern}")
  file(GLOB found LIST_DIRECTORIES true "${pattern}/*" "${pattern}/.*")
  list(REMOVE_DUPLICATES found)
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# Gives the owner back the rights to list, enter and change every folder
# from DIR down, each before what is in it is listed (a folder that cannot
# be searched hides its entries): a test killed while it held a folder so
# leaves it, and the removal can neither enter nor empty it.  Links are not
# followed.  A folder whose path grows long moves up to DIR under a short
# name, since no path longer than the system's limit reaches what is below
# it (a test of long working directories killed midway leaves such a
# tree).
function(restore_rights)
  set(pending "${DIR}")
  set(moved 0)
  while(NOT pending STREQUAL "")
    list(POP_FRONT pending folder)
    if(NOT IS_DIRECTORY "${folder}" OR IS_SYMLINK "${folder}")
      continue()
    endif()
    string(LENGTH "${folder}" length)
    if(length GREATER 2048 AND NOT folder STREQUAL DIR)
      math(EXPR moved "${moved} + 1")
      while(EXISTS "${DIR}/.deep-${moved}" OR IS_SYMLINK "${DIR}/.deep-${moved}")
        math(EXPR moved "${moved} + 1")
      endwhile()
      file(RENAME "${folder}" "${DIR}/.deep-${moved}" RESULT result)
      if(result EQUAL 0)
        set(folder "${DIR}/.deep-${moved}")
      endif()
    endif()
    file(CHMOD "${folder}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
    entries(inside "${folder}")
    list(APPEND pending ${inside})
  endwhile()
endfunction()

set(failure "")
if(CHECK)
  entries(left "${DIR}")
  list(JOIN left "\n  " names)
  if(NOT names STREQUAL "")
    set(failure "left in TMPDIR by the tests:\n  ${names}\n")
  endif()
endif()
if(NOT CHECK OR NOT failure STREQUAL "")
  restore_rights()
  # One entry that cannot go keeps the removal of a folder from the
  # entries after it: each goes on its own.
  entries(all "${DIR}")
  file(REMOVE_RECURSE ${all} "${DIR}")
  file(MAKE_DIRECTORY "${DIR}")
endif()
# What a removal could not reach it passes over in silence.
entries(stuck "${DIR}")
if(NOT stuck STREQUAL "")
  list(JOIN stuck "\n  " names)
  string(APPEND failure "still in TMPDIR, which could not be emptied:\n  ${names}\n")
endif()
if(NOT failure STREQUAL "")
  message(FATAL_ERROR "${failure}")
endif()
