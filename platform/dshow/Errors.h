// Result codes of the graph layer. Failures share the range 0x800402xx, success codes
// with a meaning of their own 0x000402xx; S_OK, S_FALSE and the general E_ codes come
// from Com.h. HresultName gives the name for logs.
#pragma once

#include "platform/com/Com.h"

#include <string>

constexpr HRESULT VFW_E_INVALIDMEDIATYPE = MakeHresult(0x80040200);  // the media type is not one this pin takes
constexpr HRESULT VFW_E_INVALIDSUBTYPE = MakeHresult(0x80040201);  // the subtype is not one this pin takes
constexpr HRESULT VFW_E_ENUM_OUT_OF_SYNC = MakeHresult(0x80040202);  // the enumerated set changed; reset the enumerator
constexpr HRESULT VFW_E_ALREADY_CONNECTED = MakeHresult(0x80040203);  // the pin is connected already
constexpr HRESULT VFW_E_FILTER_ACTIVE = MakeHresult(0x80040204);  // the filter is active; stop it first
constexpr HRESULT VFW_E_NO_TYPES = MakeHresult(0x80040205);  // the pin offers no media types
constexpr HRESULT VFW_E_NO_ACCEPTABLE_TYPES = MakeHresult(0x80040206);  // no media type both pins accept
constexpr HRESULT VFW_E_INVALID_DIRECTION = MakeHresult(0x80040207);  // two pins of the same direction
constexpr HRESULT VFW_E_NOT_CONNECTED = MakeHresult(0x80040208);  // the pin is not connected
constexpr HRESULT VFW_E_NO_ALLOCATOR = MakeHresult(0x80040209);  // no sample allocator
constexpr HRESULT VFW_E_RUNTIME_ERROR = MakeHresult(0x8004020A);  // a run-time error happened earlier on this stream
constexpr HRESULT VFW_E_BUFFER_NOTSET = MakeHresult(0x8004020B);  // no buffer space was set
constexpr HRESULT VFW_E_BUFFER_OVERFLOW = MakeHresult(0x8004020C);  // the data does not fit the buffer
constexpr HRESULT VFW_E_BADALIGN = MakeHresult(0x8004020D);  // the alignment is not a power of two
constexpr HRESULT VFW_E_ALREADY_COMMITTED = MakeHresult(0x8004020E);  // the allocator is committed; decommit it first
constexpr HRESULT VFW_E_BUFFERS_OUTSTANDING = MakeHresult(0x8004020F);  // samples of the allocator are still in use
constexpr HRESULT VFW_E_NOT_COMMITTED = MakeHresult(0x80040210);  // the allocator is not committed
constexpr HRESULT VFW_E_SIZENOTSET = MakeHresult(0x80040211);  // the allocator has no buffer size
constexpr HRESULT VFW_E_NO_CLOCK = MakeHresult(0x80040212);  // no reference clock
constexpr HRESULT VFW_E_NO_SINK = MakeHresult(0x80040213);  // no event sink
constexpr HRESULT VFW_E_NO_INTERFACE = MakeHresult(0x80040214);  // a required interface is missing
constexpr HRESULT VFW_E_NOT_FOUND = MakeHresult(0x80040215);  // not found
constexpr HRESULT VFW_E_CANNOT_CONNECT = MakeHresult(0x80040216);  // no combination of filters connects the pins
constexpr HRESULT VFW_E_CANNOT_RENDER = MakeHresult(0x80040217);  // no combination of filters renders the stream
constexpr HRESULT VFW_E_CHANGING_FORMAT = MakeHresult(0x80040218);  // the format could not be changed
constexpr HRESULT VFW_E_STATE_CHANGED = MakeHresult(0x80040219);  // the state changed while waiting
constexpr HRESULT VFW_E_NOT_STOPPED = MakeHresult(0x8004021A);  // the operation needs a stopped filter or graph
constexpr HRESULT VFW_E_NOT_PAUSED = MakeHresult(0x8004021B);  // the operation needs a paused filter or graph
constexpr HRESULT VFW_E_NOT_RUNNING = MakeHresult(0x8004021C);  // the operation needs a running filter or graph
constexpr HRESULT VFW_E_WRONG_STATE = MakeHresult(0x8004021D);  // the operation is not possible in this state
constexpr HRESULT VFW_E_START_TIME_AFTER_END = MakeHresult(0x8004021E);  // the start time is after the end time
constexpr HRESULT VFW_E_INVALID_RECT = MakeHresult(0x8004021F);  // the rectangle is not valid
constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = MakeHresult(0x80040220);  // the pin does not accept this media type
constexpr HRESULT VFW_E_SAMPLE_REJECTED = MakeHresult(0x80040221);  // the sample was rejected
constexpr HRESULT VFW_E_SAMPLE_REJECTED_EOS = MakeHresult(0x80040222);  // the sample came after end of stream
constexpr HRESULT VFW_E_DUPLICATE_NAME = MakeHresult(0x80040223);  // a filter of that name is in the graph already
constexpr HRESULT VFW_E_TIMEOUT = MakeHresult(0x80040224);  // the time-out passed
constexpr HRESULT VFW_E_INVALID_FILE_FORMAT = MakeHresult(0x80040225);  // the file format is not valid
constexpr HRESULT VFW_E_ENUM_OUT_OF_RANGE = MakeHresult(0x80040226);  // the index is out of range
constexpr HRESULT VFW_E_CIRCULAR_GRAPH = MakeHresult(0x80040227);  // the connection would make the graph circular
constexpr HRESULT VFW_E_TIME_ALREADY_PASSED = MakeHresult(0x80040228);  // the time has already passed
constexpr HRESULT VFW_E_ALREADY_CANCELLED = MakeHresult(0x80040229);  // already cancelled
constexpr HRESULT VFW_E_ADVISE_ALREADY_SET = MakeHresult(0x8004022A);  // an advise is set already
constexpr HRESULT VFW_E_NO_ADVISE_SET = MakeHresult(0x8004022B);  // no advise is set
constexpr HRESULT VFW_E_NO_FULLSCREEN = MakeHresult(0x8004022C);  // full screen is not available
constexpr HRESULT VFW_E_IN_FULLSCREEN_MODE = MakeHresult(0x8004022D);  // in full-screen mode
constexpr HRESULT VFW_E_UNKNOWN_FILE_TYPE = MakeHresult(0x8004022E);  // no source filter is registered for this file
constexpr HRESULT VFW_E_CANNOT_LOAD_SOURCE_FILTER = MakeHresult(0x8004022F);  // the source filter could not be created
constexpr HRESULT VFW_E_FILE_TOO_SHORT = MakeHresult(0x80040230);  // the file is too short
constexpr HRESULT VFW_E_INVALID_CLSID = MakeHresult(0x80040231);  // the class id is not valid
constexpr HRESULT VFW_E_INVALID_MEDIA_TYPE = MakeHresult(0x80040232);  // the media type is not valid
constexpr HRESULT VFW_E_SAMPLE_TIME_NOT_SET = MakeHresult(0x80040233);  // the sample has no time stamps
constexpr HRESULT VFW_E_MEDIA_TIME_NOT_SET = MakeHresult(0x80040234);  // the sample has no media times
constexpr HRESULT VFW_E_NO_TIME_FORMAT_SET = MakeHresult(0x80040235);  // no time format is set
constexpr HRESULT VFW_E_NO_DECOMPRESSOR = MakeHresult(0x80040236);  // no decompressor
constexpr HRESULT VFW_E_NO_AUDIO_HARDWARE = MakeHresult(0x80040237);  // no audio hardware
constexpr HRESULT VFW_E_UNSUPPORTED_AUDIO = MakeHresult(0x80040238);  // unsupported audio
constexpr HRESULT VFW_E_UNSUPPORTED_VIDEO = MakeHresult(0x80040239);  // unsupported video
constexpr HRESULT VFW_E_NOT_IN_GRAPH = MakeHresult(0x8004023A);  // the filter is not in this graph
constexpr HRESULT VFW_E_NO_TIME_FORMAT = MakeHresult(0x8004023B);  // the time format is not supported
constexpr HRESULT VFW_E_READ_ONLY = MakeHresult(0x8004023C);  // read only
constexpr HRESULT VFW_E_UNSUPPORTED_STREAM = MakeHresult(0x8004023D);  // the stream is not supported
constexpr HRESULT VFW_E_NO_CAPTURE_HARDWARE = MakeHresult(0x8004023E);  // no capture hardware
constexpr HRESULT VFW_E_FRAME_STEP_UNSUPPORTED = MakeHresult(0x8004023F);  // the renderer cannot step frames
constexpr HRESULT VFW_E_DEVICE_IN_USE = MakeHresult(0x80040240);  // the device is in use by another graph

constexpr HRESULT VFW_S_DUPLICATE_NAME = MakeHresult(0x00040280);  // added under a changed name, the name was taken
constexpr HRESULT VFW_S_STATE_INTERMEDIATE = MakeHresult(0x00040281);  // a filter has not finished its state change
constexpr HRESULT VFW_S_PARTIAL_RENDER = MakeHresult(0x00040282);  // some streams were rendered, some were not
constexpr HRESULT VFW_S_SOME_DATA_IGNORED = MakeHresult(0x00040283);  // some data was ignored
constexpr HRESULT VFW_S_RESOURCE_NOT_NEEDED = MakeHresult(0x00040284);  // the resource is not needed
constexpr HRESULT VFW_S_MEDIA_TYPE_IGNORED = MakeHresult(0x00040285);  // the media type was ignored
constexpr HRESULT VFW_S_VIDEO_NOT_RENDERED = MakeHresult(0x00040286);  // the video stream could not be rendered
constexpr HRESULT VFW_S_AUDIO_NOT_RENDERED = MakeHresult(0x00040287);  // the audio stream could not be rendered
constexpr HRESULT VFW_S_ESTIMATED = MakeHresult(0x00040288);  // the value is an estimate
constexpr HRESULT VFW_S_CANT_CUE = MakeHresult(0x00040289);  // a live source cannot preroll while paused
constexpr HRESULT VFW_S_NO_STOP_TIME = MakeHresult(0x0004028A);  // the sample has a start time only
constexpr HRESULT VFW_S_NO_MORE_ITEMS = MakeHresult(0x0004028B);  // the position is past the last item
constexpr HRESULT VFW_S_NOPREVIEWPIN = MakeHresult(0x0004028C);  // the preview comes from a Smart Tee on the capture pin

namespace dshow {

// "VFW_E_NOT_CONNECTED", "E_FAIL", or the value in hexadecimal when it has no name here.
std::string HresultName(HRESULT hr);

}  // namespace dshow
