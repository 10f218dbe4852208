/*
 * Implements the three DVB locators as one set of values behind different interfaces, and converts
 * between such objects and plain LocatorValues. A template base holds the values, the shared
 * accessors and Clone; the concrete classes supply their class id and log name and add accessors
 * for their own system. Setters store and log, while MakeLocator writes the values directly, so
 * building or cloning a locator leaves no trace in the log. ReadLocator goes the other way, using
 * nothing but COM interfaces, so it does not depend on these classes.
 */
#include "platform/bda/Locators.h"

#include "platform/bda/BdaUuids.h"
#include "platform/bda/SetterLog.h"
#include "platform/com/ComServer.h"

namespace bda {

namespace {

// The ILocator part shared by the three locators; `Derived` names itself for the log.
template <class Derived, class Interface>
class LocatorBase : public com::ComObject<Derived, Interface, IPersist> {
public:
    // Holds the fields of all three systems, whichever class this is. It is public so that
    // MakeWith can fill it without going through the setters.
    LocatorValues values;
    bool logging = true;

    // ReadLocator learns the class of a locator through this call.
    HRESULT GetClassID(CLSID* clsid) override
    {
        if (!clsid)
            return E_POINTER;
        *clsid = Derived::kClsid;
        return S_OK;
    }

    // The accessors all funnel into Get and Put. The fields are plain long, so Get casts to the
    // enumeration its output pointer asks for, while an enumeration given to Put converts to long
    // by itself.
    HRESULT get_CarrierFrequency(long* v) override { return Get(values.carrierFrequency, v); }
    HRESULT put_CarrierFrequency(long v) override { return Put(values.carrierFrequency, v, "put_CarrierFrequency"); }
    HRESULT get_InnerFEC(FECMethod* v) override { return Get(values.innerFec, v); }
    HRESULT put_InnerFEC(FECMethod v) override { return Put(values.innerFec, v, "put_InnerFEC"); }
    HRESULT get_InnerFECRate(BinaryConvolutionCodeRate* v) override { return Get(values.innerFecRate, v); }
    HRESULT put_InnerFECRate(BinaryConvolutionCodeRate v) override { return Put(values.innerFecRate, v, "put_InnerFECRate"); }
    HRESULT get_OuterFEC(FECMethod* v) override { return Get(values.outerFec, v); }
    HRESULT put_OuterFEC(FECMethod v) override { return Put(values.outerFec, v, "put_OuterFEC"); }
    HRESULT get_OuterFECRate(BinaryConvolutionCodeRate* v) override { return Get(values.outerFecRate, v); }
    HRESULT put_OuterFECRate(BinaryConvolutionCodeRate v) override { return Put(values.outerFecRate, v, "put_OuterFECRate"); }
    HRESULT get_Modulation(ModulationType* v) override { return Get(values.modulation, v); }
    HRESULT put_Modulation(ModulationType v) override { return Put(values.modulation, v, "put_Modulation"); }
    HRESULT get_SymbolRate(long* v) override { return Get(values.symbolRate, v); }
    HRESULT put_SymbolRate(long v) override { return Put(values.symbolRate, v, "put_SymbolRate"); }

    // The copy gets the values as they are now, and later changes to either object do not reach
    // the other. Fields of another system are copied too.
    HRESULT Clone(ILocator** copy) override
    {
        if (!copy)
            return E_POINTER;
        *copy = nullptr;
        return MakeLocator(Derived::kClsid, values, copy);
    }

protected:
    // T is deduced from the output pointer. A stored 3, for example, reads as BDA_BCC_RATE_3_4
    // through get_InnerFECRate and as the number 3 through a long getter.
    template <class T>
    static HRESULT Get(long stored, T* out)
    {
        if (!out)
            return E_POINTER;
        *out = static_cast<T>(stored);
        return S_OK;
    }
    // VARIANT_TRUE is -1, not 1, so the bool is mapped to the two constants and not cast.
    static HRESULT GetBool(bool stored, VARIANT_BOOL* out)
    {
        if (!out)
            return E_POINTER;
        *out = stored ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    // The first argument is a reference into values, so the assignment changes the locator itself.
    // No range is checked: a number outside the enumeration is stored and logged like any other.
    HRESULT Put(long& stored, long value, const char* method)
    {
        stored = value;
        if (logging)
            LogSetter(Derived::kLogName, method, value);
        return S_OK;
    }
    HRESULT PutBool(bool& stored, VARIANT_BOOL value, const char* method)
    {
        // Everything except VARIANT_FALSE counts as true, so a caller passing 1 and one passing
        // VARIANT_TRUE (-1) both store true and log 1.
        stored = value != VARIANT_FALSE;
        if (logging)
            LogSetter(Derived::kLogName, method, stored ? 1 : 0);
        return S_OK;
    }
};

// Cable needs no accessors beyond the shared ones. The base reads the two constants through
// Derived, so a further locator class must define both.
class DvbCLocator final : public LocatorBase<DvbCLocator, IDVBCLocator> {
public:
    static constexpr const CLSID& kClsid = CLSID_DVBCLocator;
    static constexpr const char* kLogName = "DVBCLocator";
};

// Adds the terrestrial values to the shared ones. The two flags and numbers of a satellite locator
// remain in values but cannot be reached from here.
class DvbTLocator final : public LocatorBase<DvbTLocator, IDVBTLocator> {
public:
    static constexpr const CLSID& kClsid = CLSID_DVBTLocator;
    static constexpr const char* kLogName = "DVBTLocator";

    HRESULT get_Bandwidth(long* v) override { return Get(values.bandwidth, v); }
    HRESULT put_Bandwidth(long v) override { return Put(values.bandwidth, v, "put_Bandwidth"); }
    HRESULT get_LPInnerFEC(FECMethod* v) override { return Get(values.lpInnerFec, v); }
    HRESULT put_LPInnerFEC(FECMethod v) override { return Put(values.lpInnerFec, v, "put_LPInnerFEC"); }
    HRESULT get_LPInnerFECRate(BinaryConvolutionCodeRate* v) override { return Get(values.lpInnerFecRate, v); }
    HRESULT put_LPInnerFECRate(BinaryConvolutionCodeRate v) override { return Put(values.lpInnerFecRate, v, "put_LPInnerFECRate"); }
    HRESULT get_Guard(GuardInterval* v) override { return Get(values.guard, v); }
    HRESULT put_Guard(GuardInterval v) override { return Put(values.guard, v, "put_Guard"); }
    HRESULT get_Mode(TransmissionMode* v) override { return Get(values.mode, v); }
    HRESULT put_Mode(TransmissionMode v) override { return Put(values.mode, v, "put_Mode"); }
    HRESULT get_OtherFrequencyInUse(VARIANT_BOOL* v) override { return GetBool(values.otherFrequencyInUse, v); }
    HRESULT put_OtherFrequencyInUse(VARIANT_BOOL v) override
    {
        return PutBool(values.otherFrequencyInUse, v, "put_OtherFrequencyInUse");
    }
};

// Adds the satellite values. If MakeLocator was given a bandwidth for this class, the object keeps
// it, yet ReadLocator reports it as "not set" because no interface here exposes it.
class DvbSLocator final : public LocatorBase<DvbSLocator, IDVBSLocator> {
public:
    static constexpr const CLSID& kClsid = CLSID_DVBSLocator;
    static constexpr const char* kLogName = "DVBSLocator";

    HRESULT get_SignalPolarisation(Polarisation* v) override { return Get(values.polarisation, v); }
    HRESULT put_SignalPolarisation(Polarisation v) override { return Put(values.polarisation, v, "put_SignalPolarisation"); }
    HRESULT get_WestPosition(VARIANT_BOOL* v) override { return GetBool(values.westPosition, v); }
    HRESULT put_WestPosition(VARIANT_BOOL v) override { return PutBool(values.westPosition, v, "put_WestPosition"); }
    HRESULT get_OrbitalPosition(long* v) override { return Get(values.orbitalPosition, v); }
    HRESULT put_OrbitalPosition(long v) override { return Put(values.orbitalPosition, v, "put_OrbitalPosition"); }
    HRESULT get_Azimuth(long* v) override { return Get(values.azimuth, v); }
    HRESULT put_Azimuth(long v) override { return Put(values.azimuth, v, "put_Azimuth"); }
    HRESULT get_Elevation(long* v) override { return Get(values.elevation, v); }
    HRESULT put_Elevation(long v) override { return Put(values.elevation, v, "put_Elevation"); }
};

template <class T>
HRESULT MakeWith(const LocatorValues& values, ILocator** out)
{
    auto* p = new (std::nothrow) T();
    if (!p)
        return E_OUTOFMEMORY;
    // Assigning the whole struct bypasses Put, which is what keeps these settings out of the log.
    p->values = values;
    // The caller's reference is taken before the pointer is handed out.
    p->AddRef();
    *out = p;
    return S_OK;
}

// Runs during static initialisation. A locator created by class id through this table starts with
// the default values, unlike one from MakeLocator.
struct Registration {
    Registration()
    {
        RegisterBuiltinClass(CLSID_DVBCLocator, &com::CreateComObject<DvbCLocator>, "DVB-C Locator");
        RegisterBuiltinClass(CLSID_DVBTLocator, &com::CreateComObject<DvbTLocator>, "DVB-T Locator");
        RegisterBuiltinClass(CLSID_DVBSLocator, &com::CreateComObject<DvbSLocator>, "DVB-S Locator");
    }
} g_registration;

}  // namespace

// A class id other than the three leaves the output null and gives REGDB_E_CLASSNOTREG, the code
// COM uses for an unknown class.
HRESULT MakeLocator(REFCLSID clsid, const LocatorValues& values, ILocator** locator)
{
    if (!locator)
        return E_POINTER;
    *locator = nullptr;
    if (clsid == CLSID_DVBCLocator)
        return MakeWith<DvbCLocator>(values, locator);
    if (clsid == CLSID_DVBTLocator)
        return MakeWith<DvbTLocator>(values, locator);
    if (clsid == CLSID_DVBSLocator)
        return MakeWith<DvbSLocator>(values, locator);
    return REGDB_E_CLASSNOTREG;
}

// Fills a local struct and copies it to the caller at the end. A getter that fails does not fail
// the call: its field keeps the default. The class id is optional, and the network provider passes
// null for it.
HRESULT ReadLocator(ILocator* locator, CLSID* clsid, LocatorValues* v)
{
    if (!locator || !v)
        return E_POINTER;
    LocatorValues out;
    // GUID_NULL is written first, so a locator without IPersist still gives a defined answer.
    if (clsid) {
        *clsid = GUID_NULL;
        ComPtr<IPersist> persist;
        if (SUCCEEDED(locator->QueryInterface(IID_PPV_ARGS(&persist))))
            persist->GetClassID(clsid);
    }
    // The getters want pointers to enumerations while the fields are long, hence these
    // temporaries. They start uninitialised and are reused, so each is copied only after its
    // getter has succeeded; otherwise a previous value could slip into the wrong field.
    FECMethod fec;
    BinaryConvolutionCodeRate rate;
    ModulationType modulation;
    // Fields that are long on both sides are passed directly and need no temporary.
    locator->get_CarrierFrequency(&out.carrierFrequency);
    if (SUCCEEDED(locator->get_InnerFEC(&fec)))
        out.innerFec = fec;
    if (SUCCEEDED(locator->get_InnerFECRate(&rate)))
        out.innerFecRate = rate;
    if (SUCCEEDED(locator->get_OuterFEC(&fec)))
        out.outerFec = fec;
    if (SUCCEEDED(locator->get_OuterFECRate(&rate)))
        out.outerFecRate = rate;
    if (SUCCEEDED(locator->get_Modulation(&modulation)))
        out.modulation = modulation;
    locator->get_SymbolRate(&out.symbolRate);
    // The interface the object answers to decides what is read, not its class id. A DVB-C locator
    // skips this block and the satellite one, so those fields stay at their defaults.
    ComPtr<IDVBTLocator> t;
    if (SUCCEEDED(locator->QueryInterface(IID_PPV_ARGS(&t)))) {
        GuardInterval guard;
        TransmissionMode mode;
        VARIANT_BOOL other = VARIANT_FALSE;
        t->get_Bandwidth(&out.bandwidth);
        if (SUCCEEDED(t->get_LPInnerFEC(&fec)))
            out.lpInnerFec = fec;
        if (SUCCEEDED(t->get_LPInnerFECRate(&rate)))
            out.lpInnerFecRate = rate;
        if (SUCCEEDED(t->get_Guard(&guard)))
            out.guard = guard;
        if (SUCCEEDED(t->get_Mode(&mode)))
            out.mode = mode;
        if (SUCCEEDED(t->get_OtherFrequencyInUse(&other)))
            out.otherFrequencyInUse = other != VARIANT_FALSE;
    }
    // This query is independent of the terrestrial one and fails quietly for a locator of another
    // kind.
    ComPtr<IDVBSLocator> s;
    if (SUCCEEDED(locator->QueryInterface(IID_PPV_ARGS(&s)))) {
        Polarisation polarisation;
        VARIANT_BOOL west = VARIANT_FALSE;
        if (SUCCEEDED(s->get_SignalPolarisation(&polarisation)))
            out.polarisation = polarisation;
        if (SUCCEEDED(s->get_WestPosition(&west)))
            out.westPosition = west != VARIANT_FALSE;
        s->get_OrbitalPosition(&out.orbitalPosition);
        s->get_Azimuth(&out.azimuth);
        s->get_Elevation(&out.elevation);
    }
    *v = out;
    return S_OK;
}

}  // namespace bda
