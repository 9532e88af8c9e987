# The Debian packages of vexbench, made from a build tree with
#   cpack -G DEB            (or: cmake --build <build> --target package)
# Two packages, so that the full-screen program and the helpers install
# without Open MPI, and the fleet brings Open MPI along:
#   vexbench        /usr/bin/vexbench, vexbench-check and vexbench-report,
#                   vexbench-run built without the fleet, the help text in
#                   /usr/share/vexbench (the program finds it there from
#                   /usr/bin, through ../share/vexbench), the manual pages;
#   vexbench-fleet  vexbench-run built with the fleet (made only where the
#                   build found Open MPI); depends on vexbench.
# Each puts its vexbench-run under /usr/libexec/vexbench and offers it as
# /usr/bin/vexbench-run through update-alternatives, the way Debian's Open
# MPI and MPICH share /usr/bin/mpirun: no file belongs to both packages, the
# fleet's build is taken while vexbench-fleet is installed, and the one
# station's build again once it is removed. Each package has a DEP-5
# copyright file and the changelog, compressed like the manual pages.
# The Depends are read off the programs themselves by dpkg-shlibdeps
# (package dpkg-dev), so that they name the libraries the build linked,
# whatever the release of Debian it was built on.
#
# lintian (tests/packaging/lintian.sh) reports no error and no warning on
# them; what it still notes are the informational tags of a build that does
# not take dpkg-buildflags' hardening (hardening-no-bindnow,
# hardening-no-fortify-functions; gone when CXXFLAGS and LDFLAGS come from
# dpkg-buildflags, as the README shows) and of CMake's strip, which keeps
# the .comment section (binary-has-unneeded-section).

set(VEXBENCH_PACKAGE_MAINTAINER "vexbench maintainers <vexbench@example.org>"
    CACHE STRING "The maintainer named in the Debian packages")

# ---- what the packages hold beyond `cmake --install` ----
# Installed only into a package (EXCLUDE_FROM_ALL): an installation by
# `cmake --install` has its one vexbench-run in bin, built as the tree built it.
set(vex_deb_prefix /usr)
set(vex_deb_run_dir ${CMAKE_INSTALL_LIBEXECDIR}/vexbench)
if(TARGET vexbench-run-single)
    set(vex_deb_single_run vexbench-run-single)
    set(vex_deb_components vexbench fleet)
else()
    # Built without Open MPI: vexbench-run is the one station's build, and
    # there is no fleet to package.
    set(vex_deb_single_run vexbench-run)
    set(vex_deb_components vexbench)
endif()
install(TARGETS ${vex_deb_single_run} RUNTIME DESTINATION ${vex_deb_run_dir}/single
    COMPONENT vexbench EXCLUDE_FROM_ALL)
if(TARGET vexbench-run-single)
    install(TARGETS vexbench-run RUNTIME DESTINATION ${vex_deb_run_dir}/fleet
        COMPONENT fleet EXCLUDE_FROM_ALL)
endif()

# The changelog, compressed as the manual pages are.
set(vex_deb_dir ${PROJECT_BINARY_DIR}/deb)
set(vex_deb_changelog ${PROJECT_SOURCE_DIR}/doc/debian/changelog)
vex_compressed_copy(${vex_deb_changelog} ${vex_deb_dir} vex_deb_compressed_changelog)
add_custom_target(vexbench_debian_changelog ALL DEPENDS ${vex_deb_compressed_changelog})

# deb_package COMPONENT PACKAGE KIND PRIORITY: the package's own documents
# and the maintainer scripts that register its vexbench-run (KIND: single
# or fleet) with update-alternatives at PRIORITY.
function(deb_package component package kind priority)
    install(FILES ${PROJECT_SOURCE_DIR}/doc/debian/copyright ${vex_deb_compressed_changelog}
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package}
        COMPONENT ${component} EXCLUDE_FROM_ALL)
    set(run_path ${vex_deb_prefix}/${vex_deb_run_dir}/${kind}/vexbench-run)
    set(scripts ${vex_deb_dir}/${package})
    # dpkg runs postinst with "configure" after unpacking, and with the
    # abort-* words when it undoes a failed upgrade or removal; prerm with
    # "remove" before the files go (not on "upgrade": the next version's
    # postinst registers its own build again).
    file(CONFIGURE OUTPUT ${scripts}/postinst @ONLY CONTENT [[
#!/bin/sh
set -e
case "$1" in
configure | abort-upgrade | abort-deconfigure | abort-remove)
    update-alternatives --install /usr/bin/vexbench-run vexbench-run @run_path@ @priority@
    ;;
esac
exit 0
]])
    file(CONFIGURE OUTPUT ${scripts}/prerm @ONLY CONTENT [[
#!/bin/sh
set -e
if [ "$1" = remove ]; then
    update-alternatives --remove vexbench-run @run_path@
fi
exit 0
]])
    string(TOUPPER ${component} upper)
    set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${package} PARENT_SCOPE)
    set(CPACK_DEBIAN_${upper}_PACKAGE_CONTROL_EXTRA "${scripts}/postinst;${scripts}/prerm" PARENT_SCOPE)
endfunction()

# ---- the packages ----
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vexbench)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${VEXBENCH_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX ${vex_deb_prefix})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${vex_deb_components})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE vexbench)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VEXBENCH_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Scripts 0755, other control files 0644, as Debian's policy has them.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

deb_package(vexbench vexbench single 10)
# Each description: its summary, then paragraphs apart by an empty line,
# each line short, as dpkg shows it.
set(CPACK_DEBIAN_VEXBENCH_DESCRIPTION
"full-screen benchmark of a LAN file server under load from several stations
vexbench measures how a local area network and its file server stand up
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
build and the timed test on one station without a screen; the package
vexbench-fleet adds runs of many stations started from one place.")

if(fleet IN_LIST vex_deb_components)
    deb_package(fleet vexbench-fleet fleet 20)
    # The fleet's daemons are started by mpirun, from openmpi-bin, on every
    # host; dpkg-shlibdeps names only the library.
    set(CPACK_DEBIAN_FLEET_PACKAGE_DEPENDS openmpi-bin)
    set(CPACK_COMPONENT_FLEET_DEPENDS vexbench)
    set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
    set(CPACK_DEBIAN_FLEET_DESCRIPTION
"runs of many vexbench stations from one host, under Open MPI
vexbench measures how a local area network and its file server stand up
to load, with the same program running on several stations at once.

With this package, vexbench-run fleet, started by Open MPI's mpirun across
the hosts, runs a whole test from one place: the load stations start their
loads together, the test station runs the timed test while they run, and
every station's precise results are gathered on the test station.

It holds vexbench-run built with Open MPI and makes it /usr/bin/vexbench-run
through update-alternatives, in place of the one-station build of the
package vexbench. Every host of a run needs it.")
endif()

# Without dpkg-shlibdeps CPack still makes the packages, with a note among
# its output and no Depends at all: packages that install on a machine
# without ncurses and then cannot start. A changelog whose latest entry is
# not the version being packaged would describe another release. cpack reads
# this file before it packs, and stops there instead.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/vexbench-cpack-checks.cmake)
file(CONFIGURE OUTPUT ${CPACK_PROJECT_CONFIG_FILE} @ONLY CONTENT [[
if(CPACK_GENERATOR STREQUAL "DEB")
    find_program(VEXBENCH_DPKG_SHLIBDEPS dpkg-shlibdeps)
    if(NOT VEXBENCH_DPKG_SHLIBDEPS)
        message(FATAL_ERROR "vexbench: the packages' Depends come from dpkg-shlibdeps, which is "
                            "missing: install dpkg-dev (scripts/install-deps.sh test does)")
    endif()
    file(STRINGS "@vex_deb_changelog@" vex_latest LIMIT_COUNT 1)
    if(NOT vex_latest MATCHES "^vexbench \\(@PROJECT_VERSION@\\) ")
        message(FATAL_ERROR "vexbench: the latest entry of @vex_deb_changelog@ is not "
                            "version @PROJECT_VERSION@ (it reads: ${vex_latest}): add one")
    endif()
endif()
]])

include(CPack)
