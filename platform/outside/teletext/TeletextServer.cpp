// The COM server of the teletext outside components: the page renderer, the chip maker's DVB
// teletext filter and the VBI codecs.
#include "platform/dshow/FilterRegistration.h"
#include "platform/outside/TeletextFilterApi.h"
#include "platform/outside/TeletextRendererApi.h"
#include "platform/outside/teletext/DvbTxtFilter.h"
#include "platform/outside/teletext/TeletextRenderer.h"
#include "platform/outside/teletext/VbiCodecs.h"

namespace {

using namespace platform::outside;

const REGPINTYPES kAnyType[] = {{&GUID_NULL, &GUID_NULL}};
const REGPINTYPES kRawVbi[] = {{&MEDIATYPE_VBI, &MEDIASUBTYPE_RAW_VBI}};
const REGPINTYPES kRgb32[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_RGB32}};

// {name, rendered, output, zero, many, type count, types}
const REGFILTERPINS kDvbTxtPins[] = {
    {"Input", TRUE, FALSE, FALSE, FALSE, 1, kAnyType},
};

const REGFILTERPINS kVbiCodecPins[] = {
    {"VBI In", FALSE, FALSE, FALSE, FALSE, 1, kRawVbi},
    {"Picture Out", FALSE, TRUE, FALSE, FALSE, 1, kRgb32},
};

// The teletext filter is placed by class id only; the VBI codecs are found by name in their
// category.
const dshow::FilterSetup kFilters[] = {
    {&kClsidPhilipsDvbTxt, kNamePhilipsDvbTxt, MERIT_DO_NOT_USE, 1, kDvbTxtPins},
    {&kClsidWstCodec, kNameWstCodec, MERIT_DO_NOT_USE, 2, kVbiCodecPins, &AM_KSCATEGORY_VBICODEC},
    {&kClsidCcDecoder, kNameCcDecoder, MERIT_DO_NOT_USE, 2, kVbiCodecPins, &AM_KSCATEGORY_VBICODEC},
};

const com::ClassEntry kClasses[] = {
    {kClsidTeletextRenderer, nullptr, "Teletext Page Renderer", "Both", &teletext::CTeletextRenderer::CreateInstance},
    {kClsidPhilipsDvbTxt, nullptr, kNamePhilipsDvbTxt, "Both", &teletext::CDvbTxtFilter::CreateInstance},
    {kClsidWstCodec, nullptr, kNameWstCodec, "Both", &teletext::CWstCodec::CreateInstance},
    {kClsidCcDecoder, nullptr, kNameCcDecoder, "Both", &teletext::CCcDecoder::CreateInstance},
};

}  // namespace

PRAVIX_FILTER_SERVER(kClasses, kFilters)
