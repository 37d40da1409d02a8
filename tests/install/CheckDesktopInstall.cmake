# Run by CTest (cmake -P): installs the app's component of this build into a
# scratch prefix, as a desktop app lands, and checks its menu entry and metainfo
# with the validators desktops and software centres go by.
cmake_minimum_required(VERSION 3.25)

include("${CMAKE_CURRENT_LIST_DIR}/ScratchPrefix.cmake")

run(${CMAKE_COMMAND} --install "${QUILLMERE_BINARY_DIR}" --component app --prefix "${prefix}")

set(id com.mossgrange.quillmere)
set(desktop "${prefix}/share/applications/${id}.desktop")
set(metainfo "${prefix}/share/metainfo/${id}.metainfo.xml")
foreach(file bin/quillmere share/applications/${id}.desktop share/metainfo/${id}.metainfo.xml
             share/icons/hicolor/scalable/apps/${id}.svg)
  if(NOT EXISTS "${prefix}/${file}")
    message(FATAL_ERROR "cmake --install did not install ${file}")
  endif()
endforeach()

# The entry starts the installed program by name and shows the installed icon.
file(STRINGS "${desktop}" exec REGEX "^Exec=")
file(STRINGS "${desktop}" icon REGEX "^Icon=")
if(NOT exec STREQUAL "Exec=quillmere" OR NOT icon STREQUAL "Icon=${id}")
  message(FATAL_ERROR "the desktop entry names '${exec}' and '${icon}'")
endif()
file(READ "${metainfo}" metainfo_text)
foreach(expected "<id>${id}</id>" "<launchable type=\"desktop-id\">${id}.desktop</launchable>"
                 "<binary>quillmere</binary>")
  string(FIND "${metainfo_text}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the metainfo lacks ${expected}")
  endif()
endforeach()

find_program(DESKTOP_FILE_VALIDATE desktop-file-validate REQUIRED)
find_program(APPSTREAMCLI appstreamcli REQUIRED)
run(${DESKTOP_FILE_VALIDATE} "${desktop}")
# Offline: the validator would otherwise fetch the addresses it finds.
run(${APPSTREAMCLI} validate --no-net "${metainfo}")
file(REMOVE_RECURSE "${WORK_DIR}")
