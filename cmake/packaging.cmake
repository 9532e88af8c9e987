# The Debian package of vexbench, made from a build tree with
#   cpack -G DEB            (or: cmake --build <build> --target package)
# It holds what `cmake --install` installs, under /usr: the four programs in
# /usr/bin, the help text in /usr/share/vexbench (the program finds it there
# from /usr/bin, through ../share/vexbench) and the manual pages in
# /usr/share/man/man1. Its Depends are read off the programs themselves by
# dpkg-shlibdeps (package dpkg-dev), so that they name the ncurses library
# the build linked, whatever the release of Debian it was built on.

set(VEXBENCH_PACKAGE_MAINTAINER "vexbench maintainers <vexbench@example.org>"
    CACHE STRING "The maintainer named in the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vexbench)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${VEXBENCH_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "full-screen benchmark of a LAN file server under load from several stations")
# The long description, below the summary: paragraphs apart by an empty
# line, each line short, as dpkg shows it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"vexbench measures how a local area network and its file server stand up
to load. The same full-screen text-mode program runs on several stations
at once, all working on files in one shared directory of the server.
Load stations keep the network and the server busy with one of three
loads: a one-byte write, commit and read loop, random 1025-byte disk
reads, or a B-tree data base walked and updated by many stations under
byte-range locks. The test station times five file access patterns per
record size and appends a text and a CSV report to result files.

vexbench-report turns a result file into one self-contained HTML page of
tables and charts. vexbench-check checks the shared data base files after
a run and tells whether the server's byte-range locks exclude each other,
within one station or across several. vexbench-run runs the loads, the
build and the timed test without a screen, and with Open MPI drives a
whole run of many stations from one place.")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VEXBENCH_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

# Without dpkg-shlibdeps CPack still makes the package, with a note among
# its output and no Depends at all: a package that installs on a machine
# without ncurses and then cannot start. cpack reads this file before it
# packs, and stops there instead.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/vexbench-cpack-checks.cmake)
file(CONFIGURE OUTPUT ${CPACK_PROJECT_CONFIG_FILE} CONTENT [[
if(CPACK_GENERATOR STREQUAL "DEB")
    find_program(VEXBENCH_DPKG_SHLIBDEPS dpkg-shlibdeps)
    if(NOT VEXBENCH_DPKG_SHLIBDEPS)
        message(FATAL_ERROR "vexbench: the package's Depends come from dpkg-shlibdeps, which is "
                            "missing: install dpkg-dev (scripts/install-deps.sh test does)")
    endif()
endif()
]])

include(CPack)
