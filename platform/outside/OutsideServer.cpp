// The COM server of the outside components: class factories for the filters and their
// registration with merit and pin types, so that intelligent connect places the
// decoders and the graph finds every filter by its class id.
#include "platform/dshow/FilterRegistration.h"
#include "platform/outside/OutsideClasses.h"
#include "platform/outside/filters/AudioDecoderFilter.h"
#include "platform/outside/filters/MultiplexerFilter.h"
#include "platform/outside/filters/PsiParserFilter.h"
#include "platform/outside/filters/RecordingWriterFilter.h"
#include "platform/outside/filters/VideoDecoderFilter.h"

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
    if (level > av_log_get_level())
        return;
    char line[1024];
    int prefix = 1;
    av_log_format_line2(context, level, format, args, line, sizeof line, &prefix);
    platform::OutputDebugString(std::string("ffmpeg: ") + line);
}

const bool kFfmpegLogRouted = [] {
    av_log_set_level(AV_LOG_WARNING);
    av_log_set_callback(&FfmpegLogToDebugOutput);
    return true;
}();

using namespace platform::outside;

const REGPINTYPES kMpegVideo[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_MPEG2_VIDEO},
                                  {&MEDIATYPE_Video, &MEDIASUBTYPE_MPEG1Payload},
                                  {&MEDIATYPE_Video, &MEDIASUBTYPE_MPEG1Video},
                                  {&MEDIATYPE_Video, &MEDIASUBTYPE_MPEG1Packet}};
const REGPINTYPES kRgbVideo[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_RGB32}, {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB24}};
const REGPINTYPES kCompressedAudio[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_MPEG1AudioPayload},
                                        {&MEDIATYPE_Audio, &MEDIASUBTYPE_MPEG2_AUDIO},
                                        {&MEDIATYPE_Audio, &MEDIASUBTYPE_MPEG1Packet},
                                        {&MEDIATYPE_Audio, &MEDIASUBTYPE_MP3},
                                        {&MEDIATYPE_Audio, &MEDIASUBTYPE_DOLBY_AC3}};
const REGPINTYPES kPcmAudio[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}};
const REGPINTYPES kSections[] = {{&MEDIATYPE_MPEG2_SECTIONS, &MEDIASUBTYPE_DVB_SI}};
const REGPINTYPES kProgramStream[] = {{&MEDIATYPE_Stream, &MEDIASUBTYPE_MPEG2_PROGRAM}};
const REGPINTYPES kAnyStream[] = {{&MEDIATYPE_Stream, &GUID_NULL}};

// {name, rendered, output, zero, many, type count, types}
const REGFILTERPINS kVideoDecoderPins[] = {
    {"Video In", FALSE, FALSE, FALSE, FALSE, 4, kMpegVideo},
    {"Video Out", FALSE, TRUE, FALSE, FALSE, 2, kRgbVideo},
};
const REGFILTERPINS kAudioDecoderPins[] = {
    {"Audio In", FALSE, FALSE, FALSE, FALSE, 5, kCompressedAudio},
    {"Audio Out", FALSE, TRUE, FALSE, FALSE, 1, kPcmAudio},
};
const REGFILTERPINS kParserPins[] = {
    {"Input", TRUE, FALSE, FALSE, FALSE, 1, kSections},
};
const REGFILTERPINS kMultiplexerPins[] = {
    {"Video", FALSE, FALSE, TRUE, FALSE, 4, kMpegVideo},
    {"Audio", FALSE, FALSE, TRUE, FALSE, 5, kCompressedAudio},
    {"Output", FALSE, TRUE, FALSE, FALSE, 1, kProgramStream},
};
const REGFILTERPINS kWriterPins[] = {
    {"in", TRUE, FALSE, FALSE, FALSE, 1, kAnyStream},
};

// The decoders take part in intelligent connect; the parser, the multiplexer and the
// writer are only ever placed by class id.
const dshow::FilterSetup kFilters[] = {
    {&kClsidDtvVideoDecoder, kNameDtvVideoDecoder, MERIT_NORMAL, 2, kVideoDecoderPins},
    {&kClsidDtvAudioDecoder, kNameDtvAudioDecoder, MERIT_NORMAL, 2, kAudioDecoderPins},
    {&kClsidPsiParser, kNamePsiParser, MERIT_DO_NOT_USE, 1, kParserPins},
    {&kClsidMultiplexer, kNameMultiplexer, MERIT_DO_NOT_USE, 3, kMultiplexerPins},
    {&kClsidFileWriter, kNameFileWriter, MERIT_DO_NOT_USE, 1, kWriterPins},
};

const com::ClassEntry kClasses[] = {
    {kClsidDtvVideoDecoder, nullptr, kNameDtvVideoDecoder, "Both", &VideoDecoderFilter::CreateInstance},
    {kClsidDtvAudioDecoder, nullptr, kNameDtvAudioDecoder, "Both", &AudioDecoderFilter::CreateInstance},
    {kClsidPsiParser, nullptr, kNamePsiParser, "Both", &PsiParserFilter::CreateInstance},
    {kClsidMultiplexer, nullptr, kNameMultiplexer, "Both", &MultiplexerFilter::CreateInstance},
    {kClsidFileWriter, nullptr, "CyberLink File Writer", "Both", &RecordingWriterFilter::CreateInstance},
};

}  // namespace

PRAVIX_FILTER_SERVER(kClasses, kFilters)
