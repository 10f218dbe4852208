// The DVB-C, DVB-T and DVB-S locators (created by class id: CLSID_DVBCLocator,
// CLSID_DVBTLocator, CLSID_DVBSLocator). Every value starts "not set" (-1); every put_
// is recorded in the setter log. Locators answer IPersist with their class id.
#pragma once

#include "platform/bda/TuningInterfaces.h"

namespace bda {

// Everything a locator of any of the three kinds holds.
struct LocatorValues {
    long carrierFrequency = kNotSet;
    long innerFec = kNotSet;
    long innerFecRate = kNotSet;
    long outerFec = kNotSet;
    long outerFecRate = kNotSet;
    long modulation = kNotSet;
    long symbolRate = kNotSet;
    // DVB-T
    long bandwidth = kNotSet;
    long lpInnerFec = kNotSet;
    long lpInnerFecRate = kNotSet;
    long guard = kNotSet;
    long mode = kNotSet;
    bool otherFrequencyInUse = false;
    // DVB-S
    long polarisation = kNotSet;
    bool westPosition = false;
    long orbitalPosition = kNotSet;
    long azimuth = kNotSet;
    long elevation = kNotSet;

    friend bool operator==(const LocatorValues&, const LocatorValues&) = default;
};

// Reads a locator through its interfaces; `clsid` receives its class (GUID_NULL when it
// does not say). E_POINTER for a null locator.
HRESULT ReadLocator(ILocator* locator, CLSID* clsid, LocatorValues* values);
// Makes a locator of a class with the given values, without logging the settings.
HRESULT MakeLocator(REFCLSID clsid, const LocatorValues& values, ILocator** locator);

}  // namespace bda
