// The chip maker's DVB teletext filter (see TeletextFilterApi.h): one input pin that takes
// any stream; every sample (a teletext PES packet as the demultiplexer's transport-payload
// mapping gathers it) goes to the viewers of the DVB teletext feed.
//
// Threads: samples arrive on the streaming thread, ResetDecoder on any; the feed serialises.
#pragma once

#include "platform/dshow/BasePin.h"
#include "platform/core/LocalFeed.h"
#include "platform/outside/TeletextFilterApi.h"
#include "platform/outside/teletext/TeletextFeed.h"

#include <memory>

namespace teletext {

class CDvbTxtFilter;

class CDvbTxtInputPin final : public CBaseInputPin {
public:
    CDvbTxtInputPin(CDvbTxtFilter* filter, CCritSec* lock, HRESULT* result);
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT Receive(IMediaSample* sample) override;

private:
    CDvbTxtFilter* filter_;
};

class CDvbTxtFilter final : public CBaseFilter, public IDvbTxtDecoderControl {
public:
    static HRESULT CreateInstance(REFIID iid, void** object);
    CDvbTxtFilter();
    ~CDvbTxtFilter() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int index) override { return index == 0 ? input_.get() : nullptr; }

    HRESULT ResetDecoder() override;

    platform::FeedServer& Feed() { return feed_; }

private:
    CCritSec lock_;
    platform::FeedServer feed_{kDvbFeedName};
    std::unique_ptr<CDvbTxtInputPin> input_;
};

}  // namespace teletext
