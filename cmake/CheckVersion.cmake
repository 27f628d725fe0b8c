# The version has one source, the project's VERSION; the programs take it from
# there. The files written for people and catalogues name it too: this fails
# when one of them was not brought up to date.
#   cmake -DVERSION=x -DSOURCE_DIR=dir -P CheckVersion.cmake
set(stale "")
file(STRINGS "${SOURCE_DIR}/data/kelvast.metainfo.xml" release REGEX "<release version=")
list(GET release 0 newest)
if(NOT newest MATCHES "version=\"${VERSION}\"")
  string(APPEND stale "  data/kelvast.metainfo.xml: newest release is not ${VERSION}\n")
endif()
file(STRINGS "${SOURCE_DIR}/data/kelvast.1" header REGEX "^\\.TH ")
if(NOT header MATCHES "\"Kelvast ${VERSION}\"")
  string(APPEND stale "  data/kelvast.1: .TH does not name Kelvast ${VERSION}\n")
endif()
file(STRINGS "${SOURCE_DIR}/data/kelvast.1" versions REGEX "kelvast [0-9]+\\.[0-9]+")
foreach(line IN LISTS versions)
  if(NOT line MATCHES "kelvast ${VERSION}")
    string(APPEND stale "  data/kelvast.1: '${line}' names another version\n")
  endif()
endforeach()
if(stale)
  message(FATAL_ERROR "Version ${VERSION} is not written everywhere:\n${stale}")
endif()
