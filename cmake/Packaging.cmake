# Installation layout and the Debian package (scripts/package.sh).
# The program keeps its Windows-station layout in one program folder:
# /opt/zr3-vestora with Service/PDF (converters), Service/help (help pages),
# Service/zr3-mdb-reader (the import's Jet reader)
# and ARSHIN (exporter); /usr/bin holds links to the programs. The folder
# belongs to root: without --home the program keeps its data in a folder of
# each user (app/UserDataFolder.h).
set(ZR3_PROGRAM_DIR opt/zr3-vestora)
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/links)

if(TARGET zr3-vestora)
  install(TARGETS zr3-vestora RUNTIME DESTINATION ${ZR3_PROGRAM_DIR})
  if(TARGET zr3-vestora-window)
    install(TARGETS zr3-vestora-window RUNTIME DESTINATION ${ZR3_PROGRAM_DIR})
  endif()
  file(CREATE_LINK /${ZR3_PROGRAM_DIR}/zr3-vestora ${PROJECT_BINARY_DIR}/links/zr3-vestora SYMBOLIC)
  install(FILES ${PROJECT_BINARY_DIR}/links/zr3-vestora DESTINATION usr/bin)
endif()
if(TARGET zr3-sim)
  install(TARGETS zr3-sim RUNTIME DESTINATION ${ZR3_PROGRAM_DIR})
  file(CREATE_LINK /${ZR3_PROGRAM_DIR}/zr3-sim ${PROJECT_BINARY_DIR}/links/zr3-sim SYMBOLIC)
  install(FILES ${PROJECT_BINARY_DIR}/links/zr3-sim DESTINATION usr/bin)
endif()
foreach(converter HTMLtoPDFConverter IMAGEtoPDFConverter)
  if(TARGET ${converter})
    install(TARGETS ${converter} RUNTIME DESTINATION ${ZR3_PROGRAM_DIR}/Service/PDF)
  endif()
endforeach()
if(TARGET zr3-mdb-reader)
  install(TARGETS zr3-mdb-reader RUNTIME DESTINATION ${ZR3_PROGRAM_DIR}/Service)
endif()
if(TARGET ARSHINFormatExporter)
  install(TARGETS ARSHINFormatExporter RUNTIME DESTINATION ${ZR3_PROGRAM_DIR}/ARSHIN)
endif()
set(ZR3_HELP_DIR ${PROJECT_SOURCE_DIR}/resources/help CACHE PATH "Folder of the help pages")
if(EXISTS ${ZR3_HELP_DIR})
  install(DIRECTORY ${ZR3_HELP_DIR}/ DESTINATION ${ZR3_PROGRAM_DIR}/Service/help)
endif()

install(FILES ${PROJECT_SOURCE_DIR}/packaging/zr3-vestora.desktop DESTINATION usr/share/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/zr3-vestora.svg
        DESTINATION usr/share/icons/hicolor/scalable/apps)
foreach(size 64 128)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/zr3-vestora-${size}.png
          DESTINATION usr/share/icons/hicolor/${size}x${size}/apps RENAME zr3-vestora.png)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zr3-vestora)
set(CPACK_PACKAGE_VERSION 2.2.0)
set(CPACK_PACKAGE_VENDOR "ZR3 Vestora")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Verification workstation for ZR3 heat calculators")
set(CPACK_PACKAGE_DESCRIPTION "Verifies ZR3-family heat calculators on a calibration stand, \
stores the verdicts and produces protocols. Includes the device simulators for training (zr3-sim).")
set(CPACK_PACKAGING_INSTALL_PREFIX /)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "ZR3 Vestora developers <zr3-vestora@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded when the production database is first used, so no program lists it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libmariadb3")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation2, xdg-utils")
include(CPack)
