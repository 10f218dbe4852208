# The demultiplexer benchmark: the engine from the standard filters, FFmpeg as the baseline.
if(TARGET platform_dsfilters)
  set(BENCH_LIBS_demux platform_dsfilters PkgConfig::FFMPEG)
else()
  # Until the graph layer builds, the engine alone.
  if(NOT TARGET pravix_tsdemux_standalone)
    pravix_library(pravix_tsdemux_standalone STATIC SOURCES ${PROJECT_SOURCE_DIR}/platform/dshow/filters/TsDemuxer.cpp)
  endif()
  set(BENCH_LIBS_demux pravix_tsdemux_standalone PkgConfig::FFMPEG)
endif()
