# Whether expat offers to turn off its deferral of re-parsing a token that a piece cut
# (XML_SetReparseDeferralEnabled: Expat 2.6.0, and Debian 12's security updates of 2.5.0, which
# keep the version number). The one routine that makes the program's parsers
# (src/import/XmlParser.cpp) turns it off where it is found. The check runs at every
# configuration, and a change of expat's header or library configures the build again, so that
# the next build after an upgrade of expat sees what the new one offers.
include(CheckSymbolExists)
include(CMakePushCheckState)

foreach(place ${EXPAT_INCLUDE_DIRS} ${EXPAT_LINK_LIBRARIES})
  if(EXISTS ${place} AND NOT IS_DIRECTORY ${place})
    set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${place})
  endif()
endforeach()
find_file(QV_EXPAT_HEADER expat.h HINTS ${EXPAT_INCLUDE_DIRS} NO_CACHE)
if(QV_EXPAT_HEADER)
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${QV_EXPAT_HEADER})
endif()

cmake_push_check_state(RESET)
set(CMAKE_REQUIRED_LIBRARIES PkgConfig::EXPAT)
unset(QV_EXPAT_HAS_REPARSE_DEFERRAL CACHE)
check_symbol_exists(XML_SetReparseDeferralEnabled expat.h QV_EXPAT_HAS_REPARSE_DEFERRAL)
cmake_pop_check_state()

if(QV_EXPAT_HAS_REPARSE_DEFERRAL)
  set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/import/XmlParser.cpp APPEND PROPERTY
    COMPILE_DEFINITIONS QV_EXPAT_HAS_REPARSE_DEFERRAL)
endif()
