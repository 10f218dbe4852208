/*
 * Describes the filters to the graph layer by class id, name, merit and pins, and pairs each with
 * the function that creates it. A filter row points at its pin table, which points at the media
 * types above it; row and creator are tied only by having the same index. One guarded pass hands
 * the pairs to RegisterBuiltinFilter, started by a static initialiser here or by an explicit call,
 * whichever comes first.
 */
#include "platform/dshow/filters/StandardFilters.h"

#include "platform/dshow/FilterRegistration.h"
#include "platform/dshow/filters/AudioRenderer.h"
#include "platform/dshow/filters/AviMux.h"
#include "platform/dshow/filters/ColourConverter.h"
#include "platform/dshow/filters/Demultiplexer.h"
#include "platform/dshow/filters/FileSource.h"
#include "platform/dshow/filters/FileWriter.h"
#include "platform/dshow/filters/InfTee.h"
#include "platform/dshow/filters/SmartTee.h"
#include "platform/dshow/filters/VideoMixingRenderer.h"

#include <mutex>

namespace dshow {

namespace {

const REGPINTYPES kAnyType[] = {{&GUID_NULL, &GUID_NULL}};
const REGPINTYPES kTransportStream[] = {{&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG2_TRANSPORT}};
const REGPINTYPES kAnyVideo[] = {{&MEDIATYPE_Video, &GUID_NULL}};
const REGPINTYPES kRgbVideo[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_RGB32},
                                 {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB24},
                                 {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB565},
                                 {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB555}};
const REGPINTYPES kPcmAudio[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}};
const REGPINTYPES kAviStreams[] = {{&MEDIATYPE_Video, &GUID_NULL}, {&MEDIATYPE_Audio, &GUID_NULL}};
const REGPINTYPES kAviFile[] = {{&MEDIATYPE_Stream, &MEDIASUBTYPE_Avi}};

// {name, rendered, output, zero, many, type count, types}
const REGFILTERPINS kDemuxPins[] = {
    {"MPEG-2 Stream", FALSE, FALSE, FALSE, FALSE, 1, kTransportStream},
    {"Output", FALSE, TRUE, TRUE, TRUE, 1, kAnyType},
};
const REGFILTERPINS kTeePins[] = {
    {"Input", FALSE, FALSE, FALSE, FALSE, 1, kAnyType},
    {"Output", FALSE, TRUE, FALSE, TRUE, 1, kAnyType},
};
const REGFILTERPINS kSmartTeePins[] = {
    {"Input", FALSE, FALSE, FALSE, FALSE, 1, kAnyType},
    {"Capture", FALSE, TRUE, FALSE, FALSE, 1, kAnyType},
    {"Preview", FALSE, TRUE, FALSE, FALSE, 1, kAnyType},
};
// The type count in a pin row is written by hand and must match the array beside it, 2 for
// kAviStreams here and 4 for kRgbVideo below; a larger count would send readers past its end.
const REGFILTERPINS kAviMuxPins[] = {
    {"Input 01", FALSE, FALSE, FALSE, TRUE, 2, kAviStreams},
    {"AVI Out", FALSE, TRUE, FALSE, FALSE, 1, kAviFile},
};
const REGPINTYPES kAnyStream[] = {{&MEDIATYPE_Stream, &GUID_NULL}};
const REGFILTERPINS kFileSourcePins[] = {
    {"Output", FALSE, TRUE, FALSE, FALSE, 1, kAnyStream},
};
// The rendered column is TRUE because the data ends here: the filter has no output pin for a graph
// to follow.
const REGFILTERPINS kWriterPins[] = {
    {"in", TRUE, FALSE, FALSE, FALSE, 1, kAnyType},
};
const REGFILTERPINS kConverterPins[] = {
    {"Input", FALSE, FALSE, FALSE, FALSE, 1, kAnyVideo},
    {"XForm Out", FALSE, TRUE, FALSE, FALSE, 4, kRgbVideo},
};
const REGFILTERPINS kVideoRendererPins[] = {
    {"VMR Input0", TRUE, FALSE, FALSE, FALSE, 1, kAnyVideo},
};
const REGFILTERPINS kAudioRendererPins[] = {
    {"Audio Input pin (rendered)", TRUE, FALSE, FALSE, FALSE, 1, kPcmAudio},
};

// Merits: the renderers are the defaults for their media; the converter is placed when a
// decoder's layout does not suit the renderer; the others are only ever placed by class id.
const FilterSetup kFilters[] = {
    {&CLSID_MPEG2Demultiplexer, "MPEG-2 Demultiplexer", MERIT_DO_NOT_USE, 2, kDemuxPins},
    {&CLSID_InfTee, "Infinite Pin Tee Filter", MERIT_DO_NOT_USE, 2, kTeePins},
    {&CLSID_SmartTee, "Smart Tee", MERIT_DO_NOT_USE, 3, kSmartTeePins},
    {&CLSID_AviDest, "AVI Mux", MERIT_DO_NOT_USE, 2, kAviMuxPins},
    {&CLSID_FileWriter, "File writer", MERIT_DO_NOT_USE, 1, kWriterPins},
    {&CLSID_AsyncReader, "File Source (Async.)", MERIT_DO_NOT_USE, 1, kFileSourcePins},
    {&CLSID_Colour, "Color Space Converter", MERIT_UNLIKELY, 2, kConverterPins},
    {&CLSID_VideoMixingRenderer, "Video Mixing Renderer", MERIT_PREFERRED, 1, kVideoRendererPins},
    {&CLSID_VideoMixingRenderer9, "Video Mixing Renderer 9", MERIT_DO_NOT_USE, 1, kVideoRendererPins},
    {&CLSID_DSoundRender, "Default DirectSound Device", MERIT_PREFERRED, 1, kAudioRendererPins},
};
// Entry i creates the class in row i of kFilters, so a new filter goes at the same place in both
// lists. The two video mixing renderers share a class and a pin table and differ in creator, name
// and merit.
const ClassFactoryCreator kCreators[] = {
    &CMpeg2Demultiplexer::CreateInstance, &CInfTee::CreateInstance,
    &CSmartTee::CreateInstance,           &CAviMux::CreateInstance,
    &CFileWriter::CreateInstance,         &CAsyncFileSource::CreateInstance,
    &CColourConverter::CreateInstance,
    &CVideoMixingRenderer::CreateVmr7,    &CVideoMixingRenderer::CreateVmr9,
    &CAudioRenderer::CreateInstance,
};
// Catches a filter added to one list alone, but not a different order, which would pair a class id
// with another filter's creator.
static_assert(std::size(kFilters) == std::size(kCreators));

// Stays below the tables, which it reads: dynamic initialisation within one source file runs from
// top to bottom.
const bool kRegisteredAtLoad = [] {
    RegisterStandardFilters();
    return true;
}();

}  // namespace

void RegisterStandardFilters()
{
    static std::once_flag once;
    // A second caller waits here until the first pass is over. If a pass throws, the flag stays
    // unset and the next call starts again from row 0.
    std::call_once(once, [] {
        for (std::size_t i = 0; i < std::size(kFilters); ++i)
            RegisterBuiltinFilter(kFilters[i], kCreators[i]);
    });
}

}  // namespace dshow
