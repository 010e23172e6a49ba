# Installation layout of the Debian package (scripts/package.sh installs
# into a staging folder and builds the packages from it). The program keeps
# its Windows-station layout in one program folder: /usr/lib/zr3-vestora
# with Service/PDF (converters), Service/help (help pages),
# Service/zr3-mdb-reader (the import's Jet reader) and ARSHIN (exporter);
# /usr/bin holds links to the programs. The folder belongs to root: without
# --home the program keeps its data in a folder of each user
# (app/UserDataFolder.h).
set(ZR3_PROGRAM_DIR usr/lib/zr3-vestora)
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/links)

foreach(program zr3-vestora zr3-sim)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${ZR3_PROGRAM_DIR})
    file(CREATE_LINK ../lib/zr3-vestora/${program} ${PROJECT_BINARY_DIR}/links/${program} SYMBOLIC)
    install(FILES ${PROJECT_BINARY_DIR}/links/${program} DESTINATION usr/bin)
  endif()
endforeach()
# The window program beside zr3-vestora, which hands the window over to it.
if(TARGET zr3-vestora-window)
  install(TARGETS zr3-vestora-window RUNTIME DESTINATION ${ZR3_PROGRAM_DIR})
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
# The help pages as the build converts them (Windows-1251, Service/help).
if(TARGET zr3_help)
  install(DIRECTORY ${PROJECT_BINARY_DIR}/Service/help/ DESTINATION ${ZR3_PROGRAM_DIR}/Service/help)
endif()

# Man pages and the package's documents, compressed as Debian wants them
# (gzip -n: no name or time stamp, so that builds repeat byte for byte).
set(zr3_gz)
foreach(page zr3-vestora.1 zr3-sim.1)
  set(out ${PROJECT_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/packaging/man/${page} > ${out}
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/man/${page} VERBATIM)
  list(APPEND zr3_gz ${out})
  install(FILES ${out} DESTINATION usr/share/man/man1)
endforeach()
set(changelog_gz ${PROJECT_BINARY_DIR}/doc/changelog.gz)
add_custom_command(OUTPUT ${changelog_gz}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/doc
  COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/packaging/changelog > ${changelog_gz}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog VERBATIM)
add_custom_target(zr3_package_docs ALL DEPENDS ${zr3_gz} ${changelog_gz})
install(FILES ${changelog_gz} ${PROJECT_SOURCE_DIR}/packaging/copyright
        DESTINATION usr/share/doc/zr3-vestora)

install(FILES ${PROJECT_SOURCE_DIR}/packaging/zr3-vestora.desktop DESTINATION usr/share/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/zr3-vestora.svg
        DESTINATION usr/share/icons/hicolor/scalable/apps)
foreach(size 64 128)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/zr3-vestora-${size}.png
          DESTINATION usr/share/icons/hicolor/${size}x${size}/apps RENAME zr3-vestora.png)
endforeach()
