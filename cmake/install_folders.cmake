# Run by `cmake --install` before it installs anything (see install.cmake):
# writes down which of the folders the installation needs are not there yet,
# so that the uninstall (uninstall.cmake) removes those it made and no other.
# SONETTA_FOLDERS: the folders, relative to the prefix; SONETTA_RECORD: the list,
# without DESTDIR, as install_manifest.txt has the files.
set(root "${CMAKE_INSTALL_PREFIX}")
set(made "")
# An earlier install to the same place made some of them; they are its still.
if(EXISTS "${SONETTA_RECORD}")
  file(STRINGS "${SONETTA_RECORD}" earlier)
  foreach(folder IN LISTS earlier)
    string(FIND "${folder}" "${root}/" at)
    if(at EQUAL 0)
      list(APPEND made "${folder}")
    endif()
  endforeach()
endif()
foreach(relative IN LISTS SONETTA_FOLDERS)
  set(folder "${root}/${relative}")
  while(NOT folder STREQUAL root AND NOT EXISTS "$ENV{DESTDIR}${folder}")
    list(APPEND made "${folder}")
    get_filename_component(folder "${folder}" DIRECTORY)
  endwhile()
endforeach()
list(REMOVE_DUPLICATES made)
list(JOIN made "\n" lines)
file(WRITE "${SONETTA_RECORD}" "${lines}\n")
