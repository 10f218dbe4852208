/*
 * Sorts HRESULTs into the few outcomes a streaming loop acts on, and names them as text.
 */
#include "platform/dshow/Flow.h"

namespace dshow {

std::string_view FlowResult::name() const
{
    switch (flow_) {
    case Flow::Ok:
        return "ok";
    case Flow::NotLinked:
        return "not linked";
    case Flow::Flushing:
        return "flushing";
    case Flow::EndOfStream:
        return "end of stream";
    case Flow::NotNegotiated:
        return "not negotiated";
    case Flow::Error:
        return "error";
    }
    // Reached only if flow_ holds a value outside the enumerators.
    return "error";
}

FlowResult FlowFromHresult(HRESULT hr)
{
    if (hr == S_OK)
        return {Flow::Ok, hr};
    // S_FALSE is a success code, so it has to be caught before the SUCCEEDED test below, which
    // would report it as Ok.
    if (hr == S_FALSE || hr == VFW_E_WRONG_STATE || hr == VFW_E_NOT_COMMITTED)
        return {Flow::Flushing, hr};
    if (hr == VFW_E_NOT_CONNECTED)
        return {Flow::NotLinked, hr};
    if (hr == VFW_E_SAMPLE_REJECTED_EOS)
        return {Flow::EndOfStream, hr};
    if (hr == VFW_E_TYPE_NOT_ACCEPTED || hr == VFW_E_INVALIDMEDIATYPE)
        return {Flow::NotNegotiated, hr};
    if (SUCCEEDED(hr))
        return {Flow::Ok, hr};
    return {Flow::Error, hr};
}

}  // namespace dshow
