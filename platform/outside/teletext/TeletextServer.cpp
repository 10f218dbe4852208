// The COM server of the teletext outside components: the page renderer and the chip maker's
// DVB teletext filter.
#include "platform/dshow/FilterRegistration.h"
#include "platform/outside/TeletextFilterApi.h"
#include "platform/outside/TeletextRendererApi.h"
#include "platform/outside/teletext/DvbTxtFilter.h"
#include "platform/outside/teletext/TeletextRenderer.h"

namespace {

using namespace platform::outside;

const REGPINTYPES kAnyType[] = {{&GUID_NULL, &GUID_NULL}};

// {name, rendered, output, zero, many, type count, types}
const REGFILTERPINS kDvbTxtPins[] = {
    {"Input", TRUE, FALSE, FALSE, FALSE, 1, kAnyType},
};

// The teletext filter is placed by class id only.
const dshow::FilterSetup kFilters[] = {
    {&kClsidPhilipsDvbTxt, kNamePhilipsDvbTxt, MERIT_DO_NOT_USE, 1, kDvbTxtPins},
};

const com::ClassEntry kClasses[] = {
    {kClsidTeletextRenderer, nullptr, "Teletext Page Renderer", "Both", &teletext::CTeletextRenderer::CreateInstance},
    {kClsidPhilipsDvbTxt, nullptr, kNamePhilipsDvbTxt, "Both", &teletext::CDvbTxtFilter::CreateInstance},
};

}  // namespace

PRAVIX_FILTER_SERVER(kClasses, kFilters)
