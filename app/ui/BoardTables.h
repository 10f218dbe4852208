// The built-in tables of the board identification: the board-kind table by device tag, the
// DVB tuner, analog tuner and analog capture names looked up in the device categories (first
// row found wins), and the rules that turn the findings into capability values.
#pragma once

#include "common/DvbTypes.h"
#include "devman/NXDevMan.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

// ---- Board kinds -----------------------------------------------------------------------------

struct BoardKindRow {
    std::uint32_t firstTag;
    std::uint32_t lastTag;      // equal to firstTag for a single tag
    int kind;                   // kNoBoardKind: the row sets no kind
    const char* debugText;      // "Configure for ..." or null
    int dvbLeadSeconds;         // override of the DVB schedule lead value, 0 for none
};
inline constexpr int kNoBoardKind = -1;
inline constexpr int kGenericBoardKind = 0;
inline constexpr const char* kGenericBoardText = "Configure for generic devices";

std::span<const BoardKindRow> BoardKindTable();
// The row of a device tag, or null (a generic board).
const BoardKindRow* FindBoardKindRow(std::uint32_t tag);

// ---- Device flags of the device manager's record ----------------------------------------------

inline constexpr std::uint32_t kDeviceFlagRemotePower = NXDM_FLAG_REMOTE_POWER;
inline constexpr std::uint32_t kDeviceFlagHybridTuner = NXDM_FLAG_HYBRID_TUNER;
inline constexpr std::uint32_t kDeviceFlagBdaAnalogTuner = NXDM_FLAG_BDA_ANALOG_TUNER;
inline constexpr std::uint32_t kDeviceFlagNoAnalogInputs = NXDM_FLAG_NO_ANALOG_INPUTS;
inline constexpr std::uint32_t kDeviceFlagNoAnalogTv = NXDM_FLAG_NO_ANALOG_TV;

// ---- Tuner and capture names -------------------------------------------------------------------

// Device categories of CPhilipsDVB::CheckDeviceFromCategory.
inline constexpr int kCategoryBdaTuner = 0;
inline constexpr int kCategoryTvTuner = 1;
inline constexpr int kCategoryVideoInput = 2;

struct DvbTunerRow {
    const char* friendlyName;
    DVBSystemType system;
    bool usbFrontEnd;
    bool dualWithSatelliteRow;  // a dual DVB board when the satellite row's device exists too
};
std::span<const DvbTunerRow> DvbTunerTable();
inline constexpr std::size_t kSatelliteTunerRow = 8;  // 0-based row of the satellite tuner

enum class AnalogTunerKind { Pci, UsbTvBox, MiniUsbBox };
struct AnalogTunerRow {
    const char* friendlyName;
    AnalogTunerKind kind;
    const char* captureName;  // the box's own capture device, or null
};
std::span<const AnalogTunerRow> AnalogTunerTable();
std::span<const char* const> AnalogCaptureTable();

inline constexpr const char* kDefaultAnalogCaptureName = "713x BDA Analog Capture";

// ---- Rules -------------------------------------------------------------------------------------

// Board identification: a capture chip whose subsystem id has the top four bits 3, or 2 with
// another subsystem device id than the excepted model, shares its tuner.
inline constexpr std::uint16_t kNonHybridModelSubsystemDevice = 0x2A7F;
bool IsHybridBySubsystemId(std::uint32_t subsystemId);

// The window title of a board.
std::string BoardWindowTitle(bool dualDvbBoard, DVBSystemType system);

// The minimum track height of the main window for the rows the source column shows.
struct SourceRows {
    bool fm = false;
    bool composite = false;
    bool sVideo = false;
    bool analogTv = false;
    bool dualDvb = false;
    bool pictureRows = false;  // second-picture hardware and not a USB box
};
int MinimumWindowHeight(const SourceRows& rows);
