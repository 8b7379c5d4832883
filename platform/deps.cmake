# Dial-up service: the activity signal's DNS query (res_nsend) lives in libresolv.
target_link_libraries(platform_ras PUBLIC resolv)
# Wave playback through ALSA.
pkg_check_modules(ALSA REQUIRED IMPORTED_TARGET alsa)
target_link_libraries(platform_sound PUBLIC PkgConfig::ALSA platform_mfc)
# The registry file is replaced through the framework's file helpers.
target_link_libraries(platform_registry PUBLIC platform_mfc)
# The GTK 3 display backend: windows through GTK, drawing through cairo and Pango with
# fontconfig faces, right-to-left rows through FriBidi.
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(PANGOCAIRO REQUIRED IMPORTED_TARGET pangocairo fontconfig fribidi)
target_link_libraries(platform_gui PUBLIC PkgConfig::GTK3 PkgConfig::PANGOCAIRO)
# The notification area is found through its X selection.
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
target_link_libraries(platform_gui PUBLIC PkgConfig::X11)
# FTP through libcurl.
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
target_link_libraries(platform_inet PUBLIC PkgConfig::CURL)
# Printing: CUPS queues and jobs (Debian ships no cups.pc), cairo PDF pages with Pango text,
# serial printer ports, and the print dialog on the GTK display.
find_package(Cups REQUIRED)
pkg_check_modules(CAIROPDF REQUIRED IMPORTED_TARGET cairo-pdf)
target_link_libraries(platform_print PUBLIC Cups::Cups PkgConfig::CAIROPDF platform_gui platform_comm)
