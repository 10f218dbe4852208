// The BDA filters of the simulated boards in the system device enumerator: this library
// makes the network tuners, receivers, CA filters, the MPE filter and the IP sink of the
// board profile; kernel streaming lists them (platform/ks/DeviceFilterFactory.h).
#include "platform/bda/BdaUuids.h"
#include "platform/bda/DataFilters.h"
#include "platform/bda/ReceiverFilter.h"
#include "platform/bda/TunerFilter.h"
#include "platform/ks/DeviceFilterFactory.h"
#include "platform/machine/Machine.h"

namespace bda {

namespace {

using machine::FilterKind;
using machine::FilterSpec;

// The filter spec names only a front end, so its DVB system is looked up in the machine profile. A
// front end the profile does not list gives E_FAIL and no tuner is made.
HRESULT MakeTuner(const FilterSpec& filter, const std::string& device, IBaseFilter** out)
{
    auto profile = machine::Machine::Instance().Profile();
    const auto* frontEnd = profile->FindFrontEnd(filter.frontEnd);
    if (!frontEnd)
        return E_FAIL;
    return CreateTunerFilter(filter.frontEnd, frontEnd->system, device, out);
}

// The constructor runs during static initialisation and ties each filter kind to a class id and a
// maker function.
struct Registration {
    Registration()
    {
        ks::RegisterDeviceFilterFactory(FilterKind::BdaTuner, CLSID_BdaTunerFilter, &MakeTuner);
        ks::RegisterDeviceFilterFactory(FilterKind::BdaReceiver, CLSID_BdaReceiverFilter,
                                        [](const FilterSpec& f, const std::string& device, IBaseFilter** out) {
                                            // The makers share one signature, and each adapter
                                            // passes on just what its filter needs: the receiver
                                            // takes front end and device.
                                            return CreateReceiverFilter(f.frontEnd, device, out);
                                        });
        ks::RegisterDeviceFilterFactory(FilterKind::BdaCa, CLSID_BdaCaFilter,
                                        [](const FilterSpec&, const std::string& device, IBaseFilter** out) {
                                            // The CA filter needs the device alone, to compare it
                                            // with that of the tuner.
                                            return CreateCaFilter(device, out);
                                        });
        // The MPE filter and the IP sink use neither spec nor device, so they are the same for
        // every board.
        ks::RegisterDeviceFilterFactory(FilterKind::BdaMpe, CLSID_BdaMpeFilter,
                                        [](const FilterSpec&, const std::string&, IBaseFilter** out) { return CreateMpeFilter(out); });
        ks::RegisterDeviceFilterFactory(FilterKind::IpSink, CLSID_BdaIpSinkFilter,
                                        [](const FilterSpec&, const std::string&, IBaseFilter** out) { return CreateIpSinkFilter(out); });
    }
} g_registration;

}  // namespace

}  // namespace bda

#include "platform/bda/BdaClasses.h"

// An empty body is enough: a call to it makes the linker take this object file from a static
// library, and g_registration comes with it.
void bda::RegisterBdaClasses() {}
