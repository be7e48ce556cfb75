# What `cmake --install` and the Debian package put on the system: the
# programs, their manual pages and the README, in the usual places under the
# prefix (/usr/local by default, /usr for the package).
include(GNUInstallDirs)

install(TARGETS webcrate webcrate-batch RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/doc/webcrate.1 ${PROJECT_SOURCE_DIR}/doc/webcrate-batch.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
