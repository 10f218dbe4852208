// The result of pushing data downstream, as the streaming code inside the layer reads it.
//
// At the COM boundary pins speak in HRESULTs; a streaming loop wants to know which of a
// few things happened: the sample went on, nobody is linked, the peer is flushing or
// stopping (not an error: stop pushing quietly), the stream ended, the types no longer
// agree, or a real error. FlowFromHresult sorts a peer's answer into these.
#pragma once

#include "platform/dshow/Errors.h"

#include <string_view>

namespace dshow {

enum class Flow {
    Ok,             // delivered
    NotLinked,      // the pin has no peer
    Flushing,       // the peer is flushing or not streaming: stop pushing, no error
    EndOfStream,    // the peer wants no more data
    NotNegotiated,  // the peer refused the sample's media type
    Error,          // anything else; `hr` says what
};

class [[nodiscard]] FlowResult {
public:
    constexpr FlowResult(Flow flow = Flow::Ok, HRESULT hr = S_OK) : flow_(flow), hr_(hr) {}

    constexpr Flow flow() const { return flow_; }
    constexpr HRESULT hr() const { return hr_; }
    constexpr bool ok() const { return flow_ == Flow::Ok; }
    // True when the streaming loop should end (anything but Ok).
    constexpr bool stops() const { return flow_ != Flow::Ok; }
    // True when the end is an error worth reporting to the graph.
    constexpr bool isError() const { return flow_ == Flow::Error || flow_ == Flow::NotNegotiated; }
    std::string_view name() const;

    friend constexpr bool operator==(const FlowResult& a, const FlowResult& b) { return a.flow_ == b.flow_; }

private:
    Flow flow_;
    HRESULT hr_;
};

// S_OK -> Ok; S_FALSE (the peer is flushing or wants no more), wrong state, not committed
// -> Flushing; not connected -> NotLinked; sample after end of stream -> EndOfStream;
// type refusals -> NotNegotiated; other failures -> Error.
FlowResult FlowFromHresult(HRESULT hr);

}  // namespace dshow
