# Puts the data folder beside the program: a copy of the tree's data/ and,
# when that holds no Monaco.ttf, the system's DejaVu Sans Mono under that name,
# so that a fresh build shows a monospaced font. A user's own data/Monaco.ttf
# is copied as it is and wins. Run with cmake -P and SOURCE, DEST and
# FALLBACK_FONT set.
# File by file on content: a copy by time stamps would keep an older file
# written in the same second.
file(GLOB_RECURSE files RELATIVE "${SOURCE}" "${SOURCE}/*")
foreach(name ${files})
  get_filename_component(folder "${DEST}/${name}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  file(COPY_FILE "${SOURCE}/${name}" "${DEST}/${name}" ONLY_IF_DIFFERENT)
endforeach()
if(NOT EXISTS "${SOURCE}/Monaco.ttf")
  if(EXISTS "${FALLBACK_FONT}")
    file(COPY_FILE "${FALLBACK_FONT}" "${DEST}/Monaco.ttf" ONLY_IF_DIFFERENT)
  else()
    message(WARNING "No Monaco.ttf in ${SOURCE} and no ${FALLBACK_FONT} (fonts-dejavu-core): "
                    "the program will fall back to fontconfig's match for \"Monaco\".")
  endif()
endif()
