# What `cmake --install` puts under the prefix and what `cpack -G DEB` packs: the three
# programs, their manual pages, the script reference and the demo product's sources.
include(GNUInstallDirs)

install(TARGETS install_program RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(tool mkdist faxconf)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# Manual pages go in compressed, as Debian keeps them; gzip -n leaves no time stamp,
# so the pages are the same from build to build.
set(man_pages INSTALL.1 mkdist.1 faxconf.1)
set(man_outputs)
foreach(page ${man_pages})
  set(src ${CMAKE_SOURCE_DIR}/man/${page})
  set(out ${CMAKE_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND gzip -9 -n -c ${src} > ${out}
    DEPENDS ${src} VERBATIM)
  list(APPEND man_outputs ${out})
endforeach()
add_custom_target(man_pages ALL DEPENDS ${man_outputs})
install(FILES ${man_outputs} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/script-language.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/demo/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/demo
        USE_SOURCE_PERMISSIONS
        PATTERN CMakeLists.txt EXCLUDE)

set(CPACK_PACKAGE_NAME installer)
set(CPACK_PACKAGE_VERSION 3.20.20)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "script-driven software installer INSTALL, with the disk builder mkdist and faxconf")
set(CPACK_PACKAGE_DESCRIPTION
    "INSTALL carries out a product's installation script INSTALL.DAT on an 80x25 text screen or headless, mkdist builds its distribution disks, and faxconf configures the product's fax channels.")
set(CPACK_PACKAGE_CONTACT "Installer maintainers <maintainers@installer.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# INSTALL has curses linked in, so the shared-library scan does not see it; the package
# names the system's curses, whose terminal descriptions it reads.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libncursesw6")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_GENERATOR DEB)
include(CPack)
