# The teletext benchmark: NXDVBTeletext's decoder over the page renderer against libzvbi.
set(BENCH_LIBS_teletext NXDVBTeletext platform_teletext platform_dsfilters platform_com platform_core PkgConfig::ZVBI)
