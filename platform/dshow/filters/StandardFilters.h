// The standard filters of the graph layer, registered as built-in classes with their
// merit and pin types (so that CoCreateInstance and intelligent connect find them):
// MPEG-2 Demultiplexer, Infinite Pin Tee, Smart Tee, AVI Mux, File Writer, File Source
// (Async), Color Space Converter, Video Mixing Renderer (7 and 9) and the default audio
// renderer. Registration happens when the library is loaded; RegisterStandardFilters does
// it again explicitly (idempotent) for a program that wants to be sure the library was not
// left out by the linker.
#pragma once

namespace dshow {

void RegisterStandardFilters();

}  // namespace dshow
