// The board profile: everything the simulated PC knows about its tuner hardware, read
// from a JSON file (see data/machine/README.md for the format). Plain data; the loader
// (ProfileLoader.h) fills and checks it, the machine (Machine.h) runs it.
#pragma once

#include "platform/bda/BdaTypes.h"
#include "platform/com/Guid.h"
#include "platform/core/WinTypes.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace machine {

// Device-node status bits, as the configuration manager reports them.
inline constexpr ULONG DN_DRIVER_LOADED = 0x2;
inline constexpr ULONG DN_STARTED = 0x8;
inline constexpr ULONG DN_HAS_PROBLEM = 0x400;
inline constexpr ULONG kRunningDeviceStatus = DN_DRIVER_LOADED | DN_STARTED;

// The device classes the program searches.
inline constexpr GUID kDeviceClassMedia = MakeGuid("4D36E96C-E325-11CE-BFC1-08002BE10318");
inline constexpr GUID kDeviceClassImage = MakeGuid("6BDD1FC6-810F-11D0-BEC7-08002BE2092F");

// What a device filter does once it is bound; the category alone does not say it (the
// receiver-component category holds the receiver and the MPE filter).
enum class FilterKind {
    BdaTuner,
    BdaReceiver,
    BdaMpe,
    IpSink,
    BdaCa,
    AnalogTvTuner,
    TvAudio,
    Crossbar,
    VideoCapture,   // an analog video decoder's capture filter (uncompressed pictures)
    MpegCapture,    // a capture filter with a hardware MPEG encoder
    AudioCapture,   // a capture board's own audio capture
    SoundCapture,   // a sound card's wave input, with its mixer lines
};

// The outputs a video capture filter can have, in pin order.
inline constexpr const char* kCaptureOutputNames[] = {"capture", "preview", "vbi", "audio"};

// One DirectShow filter of a device (or a software filter) in one device category.
struct FilterSpec {
    GUID category;            // the DirectShow category the filter is listed in
    std::string categoryName; // as written in the profile ("bdaNetworkTuner", ...)
    FilterKind kind = FilterKind::BdaTuner;
    std::string friendlyName;
    std::string displayName;   // moniker display name (derived from the device path when not given)
    std::string devicePath;    // the device interface the filter stands on; empty for software filters
    std::string frontEnd;      // id of the DVB front end (tuner and receiver filters)
    bool failsToOpen = false;  // the driver refuses to open the interface
    // Video capture filters: the outputs it has, of kCaptureOutputNames (all of them when
    // the profile names none).
    std::vector<std::string> outputs;
};

// A device interface in a SetupAPI interface class.
struct InterfaceSpec {
    GUID category;
    std::string devicePath;  // "\\?\pci#ven_1131&...#{category}\reference"
    bool failsToOpen = false;
};

struct DeviceSpec {
    std::string id;  // the profile's own name of the device
    GUID classGuid = kDeviceClassMedia;
    std::string description;
    std::vector<std::string> hardwareIds;
    std::string instanceId;  // upper case, "PCI\VEN_1131&DEV_7134&SUBSYS_...\4&...&0&0010"
    bool hasDriver = true;
    std::string driverProvider;
    std::string driverVersion;  // "2.1.0.14"
    std::string driverKeyInstance;  // "0000".."9999": the subkey under the class key
    ULONG status = kRunningDeviceStatus;
    ULONG problem = 0;
    bool present = true;
    // Fault injection: reading this device from a device information set fails with this
    // Windows error (0: it reads).
    DWORD enumError = 0;
    std::vector<InterfaceSpec> interfaces;  // explicit ones and those of the filters
    std::vector<FilterSpec> filters;
};

// ---- The capture chip (described; no I/O control drives it) -----------------------------

enum class ChipBus { Pci, Usb };

enum class I2cDeviceKind { Eeprom, Tuner, Demodulator, Gate, PipChip, Other };

struct I2cDeviceSpec {
    BYTE address = 0;  // 8-bit bus address, bit 0 clear
    I2cDeviceKind kind = I2cDeviceKind::Other;
    std::string model;  // tuner or demodulator model name
    std::map<unsigned, BYTE> bytes;  // EEPROM contents or initial register values by sub-address
    unsigned size = 256;             // EEPROM size in bytes
    // Tuner: the oscillator step of divider select 0 (0: the TDA8275's 250 kHz); each higher
    // divider select halves it.
    std::uint32_t pllStepHz = 0;
};

struct I2cNakFault {
    BYTE address = 0;
    int times = 0;  // the next `times` starts with this address are not acknowledged
};

struct ChipFaults {
    int failRequest = 0;  // the n-th driver request (from 1) fails; 0: none
    std::vector<I2cNakFault> nak;
};

struct CaptureChipSpec {
    std::string device;  // id of the SetupAPI device it sits on
    ChipBus bus = ChipBus::Pci;
    WORD vendorId = 0;
    WORD deviceId = 0;
    DWORD subsystemId = 0;
    std::map<DWORD, DWORD> registers;  // initial register values
    DWORD gpioInputLevels = 0;         // levels the board drives on lines that are inputs
    std::vector<I2cDeviceSpec> i2c;
    ChipFaults faults;
    // Convenience for the EEPROM: the 16-bit board id at sub-address 0x41.
    std::optional<WORD> BoardId() const;
    const I2cDeviceSpec* FindI2c(BYTE address) const;
};

inline constexpr BYTE kEepromAddress = 0xA0;
inline constexpr unsigned kEepromBoardIdOffset = 0x41;

// ---- DVB front ends -------------------------------------------------------------

enum class DvbSystem { Cable, Terrestrial, Satellite };

// The satellite dish's LNB: what the hardware really mixes with.
struct LnbSpec {
    std::uint32_t lowKHz = 9750000;
    std::uint32_t highKHz = 10600000;  // 0: a single-band LNB
    std::uint32_t switchKHz = 11700000;
};

struct TransponderSpec {
    std::uint32_t frequencyKHz = 0;
    // Modulation parameters; bda::kNotSet in the profile means "any".
    long modulation = BDA_MOD_NOT_SET;
    long fecRate = BDA_BCC_RATE_NOT_SET;
    long guardInterval = BDA_GUARD_NOT_SET;
    long transmissionMode = BDA_XMIT_MODE_NOT_SET;
    long bandwidthMHz = bda::kNotSet;
    std::uint32_t symbolRateKsps = 0;  // 0: any
    long polarisation = BDA_POLARISATION_NOT_SET;
    int position = 0;  // satellite input 0..3
    int strength = 80;  // 0..100
    int quality = 90;   // 0..100
    std::filesystem::path tsFile;  // absolute once loaded
};

struct FrontEndSpec {
    std::string id;
    DvbSystem system = DvbSystem::Terrestrial;
    std::uint32_t toleranceKHz = 0;
    int lockMs = 0;    // time from a tune to the lock
    int settleMs = 0;  // time until strength and quality reach their values
    int noiseStrength = 0;  // readings without lock
    int noiseQuality = 0;
    LnbSpec lnb;  // satellite only
    std::vector<TransponderSpec> transponders;
    // Fault injection: the tuner's driver refuses to commit a tuning to these frequencies
    // (kHz, as the tuner is asked for them) and stays where it was.
    std::vector<std::uint32_t> refusedFrequenciesKHz;
};

// ---- Analog reception (described; no analog capture receives it) ----------------------

// A teletext page a channel broadcasts: its number (0x100..0x8FF: magazine, then two hex
// digits) and its rows 1.. (40 characters each, printable ASCII).
struct TeletextPageSpec {
    int page = 0x100;
    std::vector<std::string> rows;
};

struct AnalogChannelSpec {
    std::string name;
    std::uint32_t frequencyHz = 0;  // vision carrier
    std::string standard;           // "PAL-BG", "PAL-I", "SECAM-L", "NTSC-M", ...
    std::vector<std::string> soundModes;  // "mono", "stereo", "dual"
    int strength = 80;
    std::string picture;  // name of the generated picture ("bars", "ramp", ...)
    std::vector<TeletextPageSpec> teletext;  // in the VBI of 625-line channels
    std::vector<std::string> captions;       // line-21 captions of 525-line channels
};

struct FmStationSpec {
    std::string name;
    std::uint32_t frequencyHz = 0;
    int strength = 80;
    bool stereo = true;
    double toneHz = 440.0;  // the generated sound
};

// ---- Platform facts --------------------------------------------------------------

struct PlatformFactsSpec {
    DWORD platformId = 2;  // 1 Windows 9x, 2 NT
    DWORD majorVersion = 5;
    DWORD minorVersion = 1;
    DWORD buildNumber = 2600;
    std::string servicePack = "Service Pack 2";
    DWORD directXVersion = 0x900;      // the code the DirectX probe reaches
    std::string d3d8FileVersion = "5.03.2600.2180";
    bool wow64 = false;
};

struct BoardProfile {
    std::string name;
    std::string description;
    std::filesystem::path file;  // where it was read from
    PlatformFactsSpec platform;
    std::vector<DeviceSpec> devices;
    std::vector<FilterSpec> softwareFilters;
    std::optional<CaptureChipSpec> chip;
    std::vector<FrontEndSpec> frontEnds;
    std::vector<AnalogChannelSpec> analogChannels;
    std::vector<FmStationSpec> fmStations;

    const DeviceSpec* FindDevice(std::string_view id) const;
    const FrontEndSpec* FindFrontEnd(std::string_view id) const;
};

// The profile of a PC without any tuner hardware (what a bad profile falls back to).
BoardProfile EmptyProfile();

const char* DvbSystemName(DvbSystem system);

}  // namespace machine
