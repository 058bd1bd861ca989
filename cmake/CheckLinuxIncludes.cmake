# Fails when a file of the Linux backend's folders (under DIRS) includes a
# header of another folder other than through that folder's include root:
# through the probe/ root ("platform/linux/<folder>/...") or by a relative
# path ("../<folder>/..."), either of which would let a folder use one it
# does not link. Touches STAMP when every include is clean.
file(GLOB_RECURSE files ${DIRS}/*.h ${DIRS}/*.cpp ${DIRS}/*.c)
set(wrong)
foreach(file IN LISTS files)
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<](platform/|\\.\\./)")
  foreach(line IN LISTS lines)
    file(RELATIVE_PATH name ${DIRS} ${file})
    list(APPEND wrong "  ${name}: ${line}")
  endforeach()
endforeach()
if(wrong)
  list(JOIN wrong "\n" report)
  message(FATAL_ERROR "Includes past the folders' include roots (include \"<folder>/<name>.h\" "
    "of a folder the library links):\n${report}")
endif()
file(TOUCH ${STAMP})
