// The COM server of the outside components: class factories for the filters and their
// registration with merit and pin types, so that intelligent connect places the
// splitters and decoders and the graph finds every filter by its class id; and the file
// types of RenderFile: MPEG files to the async file source, other media files and pictures
// to the media file sources.
#include "platform/dshow/FilterRegistration.h"
#include "platform/outside/OutsideClasses.h"
#include "platform/outside/filters/AudioDecoderFilter.h"
#include "platform/outside/filters/AcmCompressorFilter.h"
#include "platform/outside/filters/AudioEncoderFilter.h"
#include "platform/outside/filters/DeinterlaceFilter.h"
#include "platform/outside/filters/FilterSupport.h"
#include "platform/outside/filters/MediaFileSourceFilter.h"
#include "platform/outside/filters/MultiplexerFilter.h"
#include "platform/outside/filters/PsSplitterFilter.h"
#include "platform/outside/filters/PsiParserFilter.h"
#include "platform/outside/filters/RecordingWriterFilter.h"
#include "platform/outside/filters/SampleCounterFilter.h"
#include "platform/outside/filters/TimeShiftSourceFilter.h"
#include "platform/outside/filters/VideoDecoderFilter.h"
#include "platform/outside/filters/VideoEncoderFilter.h"

#include "platform/core/Debug.h"

#include <cstdarg>
#include <cstdio>

extern "C" {
#include <libavutil/log.h>
}

namespace {

// FFmpeg's own complaints (a picture decoded before the first sequence header of a live
// stream, a damaged packet) go to the debug output, not to the terminal of the program.
void FfmpegLogToDebugOutput(void* context, int level, const char* format, va_list args)
{
    // FFmpeg hands a custom callback messages of every level, so the level set below has to be
    // applied here. Lower numbers are more severe: with the limit at AV_LOG_WARNING (24), an error
    // (16) passes and an informational message (32) is dropped.
    if (level > av_log_get_level())
        return;
    // A longer message is cut to fit with its terminating zero; the length that
    // av_log_format_line2 returns is not needed.
    char line[1024];
    // 1 asks for the context prefix that names the reporting component. FFmpeg updates this flag
    // to carry it from one piece of a line to the next; being local, it starts at 1 on each call,
    // so a message sent in pieces gets a prefix on each piece, and threads logging at once share
    // no state.
    int prefix = 1;
    av_log_format_line2(context, level, format, args, line, sizeof line, &prefix);
    platform::OutputDebugString(std::string("ffmpeg: ") + line);
}

// The value is never read: the constant exists so that its initialiser runs with the library's
// static initialisation, before a class factory can create a filter that uses FFmpeg. The log
// level and callback are global to libavutil, so they also apply to other users of the same copy
// in the process.
const bool kFfmpegLogRouted = [] {
    av_log_set_level(AV_LOG_WARNING);
    av_log_set_callback(&FfmpegLogToDebugOutput);
    return true;
}();

using namespace platform::outside;

// The type tables hold pointers to GUIDs, and the pin tables below repeat each table's length by
// hand, so a type added here is not registered until the counts there are raised too. This one
// describes decoder and multiplexer inputs as well as splitter outputs, which lets those pins
// match each other by type.
const REGPINTYPES kMpegVideo[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_MPEG2_VIDEO},
                                  {&MEDIATYPE_Video, &MEDIASUBTYPE_MPEG1Payload},
                                  {&MEDIATYPE_Video, &MEDIASUBTYPE_MPEG1Video},
                                  {&MEDIATYPE_Video, &MEDIASUBTYPE_MPEG1Packet}};
// The order counts: the decoders register both entries, but the media file and still picture
// sources register a count of 1 and so announce RGB32 alone.
const REGPINTYPES kRgbVideo[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_RGB32}, {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB24}};
// Shared by the audio decoders, the multiplexers and the splitters' audio outputs, each with a
// count of 5.
const REGPINTYPES kCompressedAudio[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_MPEG1AudioPayload},
                                        {&MEDIATYPE_Audio, &MEDIASUBTYPE_MPEG2_AUDIO},
                                        {&MEDIATYPE_Audio, &MEDIASUBTYPE_MPEG1Packet},
                                        {&MEDIATYPE_Audio, &MEDIASUBTYPE_MP3},
                                        {&MEDIATYPE_Audio, &MEDIASUBTYPE_DOLBY_AC3}};
// The meeting point of the audio filters: decoders and the media file source put it out, encoders
// and audio compressors take it in.
const REGPINTYPES kPcmAudio[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}};
// Also the first entry of kCompressedAudio, so what the audio encoders announce is among the types
// the multiplexers register for their audio input.
const REGPINTYPES kLayer2Audio[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_MPEG1AudioPayload}};
// Input of the MPEG encoders and of both MPEG-4 compressors; the count of 9 is repeated in three
// pin tables.
const REGPINTYPES kRawVideo[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_UYVY},   {&MEDIATYPE_Video, &MEDIASUBTYPE_YUY2},
                                 {&MEDIATYPE_Video, &MEDIASUBTYPE_YV12},   {&MEDIATYPE_Video, &MEDIASUBTYPE_I420},
                                 {&MEDIATYPE_Video, &MEDIASUBTYPE_YVU9},   {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB32},
                                 {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB24},  {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB565},
                                 {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB555}};
// Both subtypes are also in kMpegVideo, so either output of a video encoder matches the
// multiplexers' registered video input.
const REGPINTYPES kMpegVideoOut[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_MPEG2_VIDEO}, {&MEDIATYPE_Video, &MEDIASUBTYPE_MPEG1Payload}};
// Serves the deinterlacer's input and output alike.
const REGPINTYPES kPacked422[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_YUY2}, {&MEDIATYPE_Video, &MEDIASUBTYPE_UYVY}};
const REGPINTYPES kDx50Video[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_DX50}};
// Covers the output of both compressors (DX50 and MP4S) and adds the lower-case divx subtype.
const REGPINTYPES kMpeg4Video[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_DX50}, {&MEDIATYPE_Video, &MEDIASUBTYPE_divx},
                                   {&MEDIATYPE_Video, &MEDIASUBTYPE_MP4S}};
const REGPINTYPES kMp4sVideo[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_MP4S}};
const REGPINTYPES kSections[] = {{&MEDIATYPE_MPEG2_SECTIONS, &MEDIASUBTYPE_DVB_SI}};
const REGPINTYPES kProgramStream[] = {{&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG2_PROGRAM}};
// GUID_NULL is the wildcard subtype: the writers register for a byte stream of any kind, so they
// can follow either multiplexer layout.
const REGPINTYPES kAnyStream[] = {{&MEDIATYPE_Stream, &GUID_NULL}};
// The time-shift sources announce both kinds because a buffered recording may be either; the
// MPEG-2 splitters accept both as well.
const REGPINTYPES kProgramStreams[] = {{&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG2_PROGRAM}, {&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG1System}};
const REGPINTYPES kSystemStream[] = {{&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG1System}};

// {name, rendered, output, zero, many, type count, types}
const REGFILTERPINS kVideoDecoderPins[] = {
    {"Video In", FALSE, FALSE, FALSE, FALSE, 4, kMpegVideo},
    {"Video Out", FALSE, TRUE, FALSE, FALSE, 2, kRgbVideo},
};
// The decoders of both codec sets register with these same pins, so intelligent connect tells them
// apart by merit alone: the DTV decoder at MERIT_NORMAL is tried before the HT one at MERIT_NORMAL
// - 1.
const REGFILTERPINS kAudioDecoderPins[] = {
    {"Audio In", FALSE, FALSE, FALSE, FALSE, 5, kCompressedAudio},
    {"Audio Out", FALSE, TRUE, FALSE, FALSE, 1, kPcmAudio},
};
// TRUE in the rendered column marks a pin where the data ends: the parser has no output pin, so a
// graph needs nothing after it.
const REGFILTERPINS kParserPins[] = {
    {"Input", TRUE, FALSE, FALSE, FALSE, 1, kSections},
};
// The zero column is TRUE for both inputs, which declares that either may be absent, as in a
// recording of sound only. The output is required.
const REGFILTERPINS kMultiplexerPins[] = {
    {"Video", FALSE, FALSE, TRUE, FALSE, 4, kMpegVideo},
    {"Audio", FALSE, FALSE, TRUE, FALSE, 5, kCompressedAudio},
    {"Output", FALSE, TRUE, FALSE, FALSE, 1, kProgramStream},
};
const REGFILTERPINS kWriterPins[] = {
    {"in", TRUE, FALSE, FALSE, FALSE, 1, kAnyStream},
};
// Both outputs may be absent, since a stream can lack video or audio. Input comes first by
// convention only; the direction is given by the output column.
const REGFILTERPINS kMpeg2SplitterPins[] = {
    {"Input", FALSE, FALSE, FALSE, FALSE, 2, kProgramStreams},
    {"Video", FALSE, TRUE, TRUE, FALSE, 4, kMpegVideo},
    {"Audio", FALSE, TRUE, TRUE, FALSE, 5, kCompressedAudio},
};
// Registered for system streams alone, with merit MERIT_NORMAL + 1. For an MPEG-1 system stream it
// is therefore tried before the MPEG-2 splitters, which register that type too but at MERIT_NORMAL
// and below.
const REGFILTERPINS kMpeg1SplitterPins[] = {
    {"Input", FALSE, FALSE, FALSE, FALSE, 1, kSystemStream},
    {"Video", FALSE, TRUE, TRUE, FALSE, 4, kMpegVideo},
    {"Audio", FALSE, TRUE, TRUE, FALSE, 5, kCompressedAudio},
};
// A source has no input pin; the file it reads is not part of the registration.
const REGFILTERPINS kTimeShiftSourcePins[] = {
    {"Output", FALSE, TRUE, FALSE, FALSE, 2, kProgramStreams},
};
const REGFILTERPINS kVideoEncoderPins[] = {
    {"In", FALSE, FALSE, FALSE, FALSE, 9, kRawVideo},
    {"Out", FALSE, TRUE, FALSE, FALSE, 2, kMpegVideoOut},
};
const REGFILTERPINS kDivxCompressorPins[] = {
    {"In", FALSE, FALSE, FALSE, FALSE, 9, kRawVideo},
    {"Out", FALSE, TRUE, FALSE, FALSE, 1, kDx50Video},
};
const REGFILTERPINS kMp4sCompressorPins[] = {
    {"In", FALSE, FALSE, FALSE, FALSE, 9, kRawVideo},
    {"Out", FALSE, TRUE, FALSE, FALSE, 1, kMp4sVideo},
};
// Used by all three decompressors, so the registration does not distinguish them by input type;
// merit puts the Divx Decompressor first.
const REGFILTERPINS kDecompressorPins[] = {
    {"In", FALSE, FALSE, FALSE, FALSE, 3, kMpeg4Video},
    {"Out", FALSE, TRUE, FALSE, FALSE, 2, kRgbVideo},
};
const REGFILTERPINS kDeinterlacerPins[] = {
    {"XForm In", FALSE, FALSE, FALSE, FALSE, 2, kPacked422},
    {"XForm Out", FALSE, TRUE, FALSE, FALSE, 2, kPacked422},
};
// The three audio compressors share this output list, so the registered types do not say which
// format a given one writes; the class id and the name do.
const REGPINTYPES kWaveAudio[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM},
                                  {&MEDIATYPE_Audio, &kSubtypeMsAdpcm},
                                  {&MEDIATYPE_Audio, &MEDIASUBTYPE_MP3}};
// A null major type and subtype match everything, so the sample counter can be placed on any
// connection.
const REGPINTYPES kAnything[] = {{&GUID_NULL, &GUID_NULL}};
const REGFILTERPINS kAcmCompressorPins[] = {
    {"In", FALSE, FALSE, FALSE, FALSE, 1, kPcmAudio},
    {"Out", FALSE, TRUE, FALSE, FALSE, 3, kWaveAudio},
};
const REGFILTERPINS kSampleCounterPins[] = {
    {"In", FALSE, FALSE, FALSE, FALSE, 1, kAnything},
    {"Out", FALSE, TRUE, FALSE, FALSE, 1, kAnything},
};
// A file may hold only sound or only pictures, so either output may be missing. The still picture
// source below has one video pin that is always there.
const REGFILTERPINS kMediaFileSourcePins[] = {
    {"Video", FALSE, TRUE, TRUE, FALSE, 1, kRgbVideo},
    {"Audio", FALSE, TRUE, TRUE, FALSE, 1, kPcmAudio},
};
const REGFILTERPINS kStillPictureSourcePins[] = {
    {"Video", FALSE, TRUE, FALSE, FALSE, 1, kRgbVideo},
};
const REGFILTERPINS kAudioEncoderPins[] = {
    {"In", FALSE, FALSE, FALSE, FALSE, 1, kPcmAudio},
    {"Out", FALSE, TRUE, FALSE, FALSE, 1, kLayer2Audio},
};

// The decoders take part in intelligent connect; the other filters are placed by class
// id, or found by name in the compressor categories.
const dshow::FilterSetup kFilters[] = {
    {&kClsidDtvVideoDecoder, kNameDtvVideoDecoder, MERIT_NORMAL, 2, kVideoDecoderPins},
    {&kClsidDtvAudioDecoder, kNameDtvAudioDecoder, MERIT_NORMAL, 2, kAudioDecoderPins},
    {&kClsidPsiParser, kNamePsiParser, MERIT_DO_NOT_USE, 1, kParserPins},
    {&kClsidMultiplexer, kNameMultiplexer, MERIT_DO_NOT_USE, 3, kMultiplexerPins},
    {&kClsidFileWriter, kNameFileWriter, MERIT_DO_NOT_USE, 1, kWriterPins},
    {&kHtVideoDecoder.clsid, kHtVideoDecoder.name, MERIT_NORMAL - 1, 2, kVideoDecoderPins},
    {&kHtAudioDecoder.clsid, kHtAudioDecoder.name, MERIT_NORMAL - 1, 2, kAudioDecoderPins},
    {&kHtMultiplexer.clsid, kHtMultiplexer.name, MERIT_DO_NOT_USE, 3, kMultiplexerPins},
    {&kHtFileWriter.clsid, kHtFileWriter.name, MERIT_DO_NOT_USE, 1, kWriterPins},
    {&kHtVideoEncoder.clsid, kHtVideoEncoder.name, MERIT_DO_NOT_USE, 2, kVideoEncoderPins},
    {&kClVideoEncoder.clsid, kClVideoEncoder.name, MERIT_DO_NOT_USE, 2, kVideoEncoderPins},
    {&kHtAudioEncoder.clsid, kHtAudioEncoder.name, MERIT_DO_NOT_USE, 2, kAudioEncoderPins, &CLSID_AudioCompressorCategory},
    {&kClAudioEncoder.clsid, kClAudioEncoder.name, MERIT_DO_NOT_USE, 2, kAudioEncoderPins, &CLSID_AudioCompressorCategory},
    {&kDivxCompressor.clsid, kDivxCompressor.name, MERIT_DO_NOT_USE, 2, kDivxCompressorPins, &CLSID_VideoCompressorCategory},
    {&kMp4sCompressor.clsid, kMp4sCompressor.name, MERIT_DO_NOT_USE, 2, kMp4sCompressorPins, &CLSID_VideoCompressorCategory},
    {&kHtMpeg2Splitter.clsid, kHtMpeg2Splitter.name, MERIT_NORMAL, 3, kMpeg2SplitterPins},
    {&kClMpeg2Splitter.clsid, kClMpeg2Splitter.name, MERIT_NORMAL - 1, 3, kMpeg2SplitterPins},
    {&kMpeg1Splitter.clsid, kMpeg1Splitter.name, MERIT_NORMAL + 1, 3, kMpeg1SplitterPins},
    {&kDeinterlacer.clsid, kDeinterlacer.name, MERIT_DO_NOT_USE, 2, kDeinterlacerPins},
    {&kDivxDecompressor.clsid, kDivxDecompressor.name, MERIT_NORMAL, 2, kDecompressorPins},
    {&kDivxFourccDecompressor.clsid, kDivxFourccDecompressor.name, MERIT_NORMAL - 1, 2, kDecompressorPins},
    {&kMpeg4Decompressor.clsid, kMpeg4Decompressor.name, MERIT_NORMAL - 1, 2, kDecompressorPins},
    {&kHtTimeShiftSource.clsid, kHtTimeShiftSource.name, MERIT_DO_NOT_USE, 1, kTimeShiftSourcePins},
    {&kClTimeShiftSource.clsid, kClTimeShiftSource.name, MERIT_DO_NOT_USE, 1, kTimeShiftSourcePins},
    {&kPcmCompressor.clsid, kPcmCompressor.name, MERIT_DO_NOT_USE, 2, kAcmCompressorPins, &CLSID_AudioCompressorCategory},
    {&kAdpcmCompressor.clsid, kAdpcmCompressor.name, MERIT_DO_NOT_USE, 2, kAcmCompressorPins, &CLSID_AudioCompressorCategory},
    {&kMp3Compressor.clsid, kMp3Compressor.name, MERIT_DO_NOT_USE, 2, kAcmCompressorPins, &CLSID_AudioCompressorCategory},
    {&kClsidSampleCounter, kNameSampleCounter, MERIT_DO_NOT_USE, 2, kSampleCounterPins},
    {&kMediaFileSource.clsid, kMediaFileSource.name, MERIT_DO_NOT_USE, 2, kMediaFileSourcePins},
    {&kStillPictureSource.clsid, kStillPictureSource.name, MERIT_DO_NOT_USE, 1, kStillPictureSourcePins},
};

// Maps each class id to the function that creates its filter. Every id here has its entry in
// kFilters and the reverse; keep it so, because an id registered without a factory would be found
// by graphs but could not be created. One filter class serves several ids: the descriptor and
// flavour passed as template arguments tell the instances apart.
const com::ClassEntry kClasses[] = {
    {kClsidDtvVideoDecoder, nullptr, kNameDtvVideoDecoder, "Both", &VideoDecoderFilter::CreateInstance},
    {kClsidDtvAudioDecoder, nullptr, kNameDtvAudioDecoder, "Both", &CreateClassOf<AudioDecoderFilter, kDtvAudioDecoder>},
    {kClsidPsiParser, nullptr, kNamePsiParser, "Both", &PsiParserFilter::CreateInstance},
    {kClsidMultiplexer, nullptr, kNameMultiplexer, "Both",
     &CreateClassOf<MultiplexerFilter, kClMultiplexer, MultiplexerFilter::Flavour::CyberLink>},
    {kClsidFileWriter, nullptr, "CyberLink File Writer", "Both", &CreateClassOf<RecordingWriterFilter, kClFileWriter>},
    {kHtVideoDecoder.clsid, nullptr, kHtVideoDecoder.name, "Both", &VideoDecoderFilter::CreateHtInstance},
    {kHtAudioDecoder.clsid, nullptr, kHtAudioDecoder.name, "Both", &CreateClassOf<AudioDecoderFilter, kHtAudioDecoder>},
    {kHtMultiplexer.clsid, nullptr, kHtMultiplexer.name, "Both",
     &CreateClassOf<MultiplexerFilter, kHtMultiplexer, MultiplexerFilter::Flavour::Ht>},
    {kHtFileWriter.clsid, nullptr, kHtFileWriter.name, "Both", &CreateClassOf<RecordingWriterFilter, kHtFileWriter>},
    {kHtVideoEncoder.clsid, nullptr, kHtVideoEncoder.name, "Both",
     &CreateClassOf<VideoEncoderFilter, kHtVideoEncoder, VideoEncoderFilter::Flavour::Ht>},
    {kClVideoEncoder.clsid, nullptr, kClVideoEncoder.name, "Both",
     &CreateClassOf<VideoEncoderFilter, kClVideoEncoder, VideoEncoderFilter::Flavour::CyberLink>},
    {kHtAudioEncoder.clsid, nullptr, kHtAudioEncoder.name, "Both",
     &CreateClassOf<AudioEncoderFilter, kHtAudioEncoder, AudioEncoderFilter::Flavour::Ht>},
    {kClAudioEncoder.clsid, nullptr, kClAudioEncoder.name, "Both",
     &CreateClassOf<AudioEncoderFilter, kClAudioEncoder, AudioEncoderFilter::Flavour::CyberLink>},
    {kDivxCompressor.clsid, nullptr, kDivxCompressor.name, "Both",
     &CreateClassOf<VideoEncoderFilter, kDivxCompressor, VideoEncoderFilter::Flavour::Divx>},
    {kMp4sCompressor.clsid, nullptr, kMp4sCompressor.name, "Both",
     &CreateClassOf<VideoEncoderFilter, kMp4sCompressor, VideoEncoderFilter::Flavour::Mp4s>},
    {kHtMpeg2Splitter.clsid, nullptr, kHtMpeg2Splitter.name, "Both",
     &CreateClassOf<PsSplitterFilter, kHtMpeg2Splitter, PsSplitterFilter::Flavour::Mpeg2>},
    {kClMpeg2Splitter.clsid, nullptr, kClMpeg2Splitter.name, "Both",
     &CreateClassOf<PsSplitterFilter, kClMpeg2Splitter, PsSplitterFilter::Flavour::Mpeg2>},
    {kMpeg1Splitter.clsid, nullptr, kMpeg1Splitter.name, "Both",
     &CreateClassOf<PsSplitterFilter, kMpeg1Splitter, PsSplitterFilter::Flavour::Mpeg1>},
    {kDeinterlacer.clsid, nullptr, kDeinterlacer.name, "Both", &DeinterlaceFilter::CreateInstance},
    {kDivxDecompressor.clsid, nullptr, kDivxDecompressor.name, "Both", &VideoDecoderFilter::CreateDivxInstance},
    {kDivxFourccDecompressor.clsid, nullptr, kDivxFourccDecompressor.name, "Both", &VideoDecoderFilter::CreateDivxFourccInstance},
    {kMpeg4Decompressor.clsid, nullptr, kMpeg4Decompressor.name, "Both", &VideoDecoderFilter::CreateMpeg4Instance},
    {kHtTimeShiftSource.clsid, nullptr, kHtTimeShiftSource.name, "Both",
     &CreateClassOf<TimeShiftSourceFilter, kHtTimeShiftSource, TimeShiftSourceFilter::Flavour::Ht>},
    {kClTimeShiftSource.clsid, nullptr, kClTimeShiftSource.name, "Both",
     &CreateClassOf<TimeShiftSourceFilter, kClTimeShiftSource, TimeShiftSourceFilter::Flavour::CyberLink>},
    {kPcmCompressor.clsid, nullptr, kPcmCompressor.name, "Both", &AcmCompressorFilter::CreatePcmInstance},
    {kAdpcmCompressor.clsid, nullptr, kAdpcmCompressor.name, "Both", &AcmCompressorFilter::CreateAdpcmInstance},
    {kMp3Compressor.clsid, nullptr, kMp3Compressor.name, "Both", &AcmCompressorFilter::CreateMp3Instance},
    {kClsidSampleCounter, nullptr, kNameSampleCounter, "Both", &SampleCounterFilter::CreateInstance},
    {kMediaFileSource.clsid, nullptr, kMediaFileSource.name, "Both",
     &CreateClassOf<MediaFileSourceFilter, kMediaFileSource, MediaFileSourceFilter::Flavour::Media>},
    {kStillPictureSource.clsid, nullptr, kStillPictureSource.name, "Both",
     &CreateClassOf<MediaFileSourceFilter, kStillPictureSource, MediaFileSourceFilter::Flavour::Still>},
};

// Recordings and other MPEG files go to the async file source, whose output the splitters
// above take; a file with another name is still found by its first pack header.
constexpr const char* kMpegExtensions[] = {".mpg", ".mpeg", ".mpe", ".m1v", ".m2p", ".vob", ".dat"};
// RegisterFileTypes has these bytes compared at offset 0, so a file with other data before its
// first pack is recognised by its extension only.
constexpr BYTE kPackStart[] = {0x00, 0x00, 0x01, 0xBA};
// Other sound and video files, read and decoded with FFmpeg.
constexpr const char* kMediaExtensions[] = {".wav", ".mp3", ".m4a", ".aac", ".ac3", ".flac", ".ogg", ".oga", ".opus",
                                            ".wma", ".mp4", ".m4v", ".mov", ".mkv", ".mka", ".webm", ".avi", ".wmv",
                                            ".asf", ".flv", ".3gp", ".ogv", ".ts", ".m2ts", ".mts"};
// Pictures: one still picture each.
constexpr const char* kPictureExtensions[] = {".bmp", ".jpg", ".jpeg", ".jpe"};

// Stops at the first failure and leaves the entries already written in place. A failed extension
// is reported as SELFREG_E_CLASS, whatever the cause; the result of the pattern registration is
// returned unchanged.
HRESULT RegisterFileTypes()
{
    for (const char* ext : kMpegExtensions)
        if (FAILED(dshow::RegisterFileSource(ext, CLSID_AsyncReader)))
            return SELFREG_E_CLASS;
    // Transport streams (.ts, .m2ts, .mts) are in this list, so they are read by the media file
    // source and do not pass through the program-stream splitters.
    for (const char* ext : kMediaExtensions)
        if (FAILED(dshow::RegisterFileSource(ext, kMediaFileSource.clsid)))
            return SELFREG_E_CLASS;
    for (const char* ext : kPictureExtensions)
        if (FAILED(dshow::RegisterFileSource(ext, kStillPictureSource.clsid)))
            return SELFREG_E_CLASS;
    return dshow::RegisterFileSourcePattern("MPEG program stream", 0, kPackStart, CLSID_AsyncReader);
}

// Only its address is used, to find the path of the library that contains it. Internal linkage
// ensures that the address lies in this library; an exported name such as DllGetClassObject could
// resolve to the same name in another loaded component.
void LibraryAnchor() {}

}  // namespace

// C linkage and default visibility keep the plain name in the dynamic symbol table, where the COM
// loader looks it up; the other three exports need them for the same reason.
extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object)
{
    return com::GetClassObjectFrom(kClasses, clsid, iid, object);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow()
{
    // The library stays loaded for the life of the process. FFmpeg keeps a pointer to the log
    // callback above, which would dangle after an unload.
    return S_FALSE;
}

extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer()
{
    // Classes and filters go first, because the file types refer to class ids registered in this
    // step. If it fails, no file type is written and its error is returned; if only the file types
    // fail, the filters stay registered although the call reports failure.
    const HRESULT hr =
        dshow::RegisterFilterServer(kClasses, kFilters, com::LibraryPathOf(reinterpret_cast<const void*>(&LibraryAnchor)));
    return FAILED(hr) ? hr : RegisterFileTypes();
}

extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer()
{
    // Works from the same tables as registration, so a class removed from them is no longer
    // unregistered by this library.
    return dshow::UnregisterFilterServer(kClasses, kFilters);
}
