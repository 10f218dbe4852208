# The decoder benchmark: the outside decoder's engine against libavcodec on its own.
set(BENCH_LIBS_decode platform_outside platform_core PkgConfig::FFMPEG)
