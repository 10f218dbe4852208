// The exports of NXDVBTeletext: the class factories of the filter and its property page, and
// their registration (the filter with its pins and merit).
#include "filters/teletext/DVBTeletextFilter.h"
#include "filters/teletext/NXDVBTtx.h"
#include "filters/teletext/TeletextPropertyPage.h"
#include "platform/dshow/FilterRegistration.h"

namespace {

constexpr DWORD kFilterMerit = 0x200000;

const REGPINTYPES kVideoAny[] = {{&MEDIATYPE_Video, &GUID_NULL}};

// {name, rendered, output, zero, many, type count, types}
const REGFILTERPINS kPins[] = {
    {"Input", FALSE, FALSE, FALSE, FALSE, 1, kVideoAny},
    {"Output", FALSE, TRUE, FALSE, FALSE, 1, kVideoAny},
};

const dshow::FilterSetup kFilters[] = {
    {&CLSID_DVBTeletext, kDVBTeletextFilterName, kFilterMerit, 2, kPins},
};

const com::ClassEntry kClasses[] = {
    {CLSID_DVBTeletext, nullptr, "DVB Teletext", "Both", &CDVBTeletextFilter::CreateInstance},
    {CLSID_TeletextPropertyPage, nullptr, "Teletext Page", "Both", &CTeletextPropertyPage::CreateInstance},
};

}  // namespace

PRAVIX_FILTER_SERVER(kClasses, kFilters)
