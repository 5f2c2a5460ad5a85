# The Debian package of the whole system: `cpack -G DEB` in the build folder
# gives varnel_VERSION_ARCH.deb. Its dependencies come from the programs'
# and libraries' links (dpkg-shlibdeps); what is only started or loaded by
# name is recommended or suggested.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME varnel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the Varnel/2 authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "tracing and test driving of multi-threaded, multi-process programs")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Varnel/2 maintainers <maintainers@varnel.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The summary above is the synopsis line; this is the long description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "The trace server vrnserv collects the trace messages of test programs into
per-thread or per-process trace files, a global trace file and a live view in
its window. Test programs link the client library libkvl_vrn (C, vrn.h), use
it from Python (module varnel) or REXX (Regina), or trace from the shell with
vrnctl. vrndemo is a sample multi-threaded test driver.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libkvlprod lives in the private folder beside the resource module.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_INSTALL_LIBDIR}/varnel)
# python3 for the module, xdg-utils for the editor fallback, Regina for the
# REXX functions, a sound player for the tones.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "regina-rexx, pulseaudio-utils | alsa-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
