// Trellim: the exports of the WAV/MP3 file-sink filter. Registration writes the class and the
// filter entry "KS Data Transform filter" (merit 0x600000, no pins listed).
#include "filters/wavsink/KSDataTransformFilter.h"

#include "platform/dshow/FilterRegistration.h"

namespace {

const dshow::FilterSetup kFilters[] = {
    {&CLSID_KSDataTransformFilter, kKSDataTransformFilterName, kKSDataTransformFilterMerit, 0, nullptr},
};

const com::ClassEntry kClasses[] = {
    {CLSID_KSDataTransformFilter, nullptr, kKSDataTransformFilterName, "Both", &CKSDataTransformFilter::CreateInstance},
};

}  // namespace

PRAVIX_FILTER_SERVER(kClasses, kFilters)
