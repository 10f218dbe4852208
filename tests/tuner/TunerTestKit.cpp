/*
 * Loads machine profiles into the one shared simulated machine and turns its chip's bus log into
 * short text lines that tests compare with expected sequences. UseProfile sets the machine up; the
 * line builders then read whatever the log holds at that moment, so a test clears the log first to
 * see only its own steps. They differ in grain, from single bus events to finished transfers of
 * one device. Each uses Chip() unchecked, so a chip must exist by then.
 */
#include "tests/tuner/TunerTestKit.h"

#include "platform/core/Text.h"
#include "tests/harness/Testing.h"

#include <fstream>

namespace tunertest {

Json InstalledProfile(const std::string& name)
{
    std::ifstream in(machine::ProfileFileFor(name));
    return Json::parse(in);
}

// The edit works on a freshly parsed copy, so the installed file stays as it is and no edit
// carries over to the next call.
void UseProfile(const std::string& name, const std::function<void(Json&)>& edit)
{
    Json j = InstalledProfile(name);
    if (edit)
        edit(j);
    auto& m = machine::Machine::Instance();
    const bool ok = m.LoadText(j.dump(), machine::ProfileFileFor(name).parent_path());
    // A failed ASSERT returns from this function only; the calling test goes on unless it checks
    // for the failure itself.
    ASSERT_TRUE(ok) << name << ": " << (m.LoadErrors().empty() ? std::string() : m.LoadErrors().front().Text());
}

std::shared_ptr<machine::CaptureChip> Chip()
{
    return machine::Machine::Instance().Chip();
}

std::shared_ptr<machine::AnalogFrontEnd> Analog()
{
    return machine::Machine::Instance().Analog();
}

std::vector<std::string> LogLines()
{
    using K = machine::ChipBusEvent::Kind;
    using platform::text::Format;
    std::vector<std::string> out;
    for (const auto& e : Chip()->Log()) {
        switch (e.kind) {
        case K::RegisterRead:
            out.push_back(Format("R %X=%08X", e.offset, e.value));
            break;
        case K::RegisterWrite:
            out.push_back(Format("W %X=%08X", e.offset, e.value));
            break;
        case K::Start:
            out.push_back(Format("S %02X:%u", e.value, e.status));
            break;
        case K::Byte:
            // Lower case marks a byte read, upper case a byte written.
            out.push_back(Format("%s %02X:%u", e.reading ? "b" : "B", e.value, e.status));
            break;
        case K::Fetch:
            out.push_back(Format("F %02X:%u", e.value, e.status));
            break;
        case K::Stop:
            out.push_back(Format("P:%u", e.status));
            break;
        case K::Refused:
            out.push_back(Format("X %X", e.offset));
            break;
        }
    }
    return out;
}

std::vector<std::string> TransferLines()
{
    std::vector<std::string> out;
    for (const auto& t : machine::I2cTransfersOf(Chip()->Log())) {
        std::string line = platform::text::Format("%02X %s", t.address, t.read ? "r" : "w");
        for (BYTE b : t.bytes)
            line += platform::text::Format(" %02X", b);
        // A refused transfer shows only "(nak)", even if it was also left without a stop.
        if (!t.acknowledged)
            line += " (nak)";
        else if (!t.stopped)
            line += " (open)";
        out.push_back(line);
    }
    return out;
}

// Register writes and finished transfers in the order they happened. A register read leaves no
// line, yet it still ends the group of steps before it.
std::vector<std::string> CallOrder()
{
    using K = machine::ChipBusEvent::Kind;
    std::vector<std::string> out;
    const auto log = Chip()->Log();
    std::vector<machine::ChipBusEvent> transfer;  // the steps since the last register request
    auto flush = [&] {
        const auto transfers = machine::I2cTransfersOf(transfer);
        for (std::size_t i = 0; i < transfers.size(); ++i) {
            const auto& t = transfers[i];
            // A write left open before a repeated start gets no line of its own; its bytes show up
            // in the read that follows.
            if (!t.complete || !t.stopped)
                continue;
            std::string line = platform::text::Format("%02X %s", t.address, t.read ? "r" : "w");
            // Writing 1D to 96 without a stop and then reading FF gives "96 r 1D = FF"; a read
            // without such a write has no "=".
            if (t.read && i > 0 && !transfers[i - 1].read && !transfers[i - 1].stopped && transfers[i - 1].address == t.address) {
                for (BYTE b : transfers[i - 1].bytes)
                    line += platform::text::Format(" %02X", b);
                line += " =";
            }
            for (BYTE b : t.bytes)
                line += platform::text::Format(" %02X", b);
            out.push_back(line);
        }
        transfer.clear();
    };
    for (const auto& e : log) {
        if (e.kind == K::RegisterRead || e.kind == K::RegisterWrite) {
            // Flushing first puts the earlier transfers ahead of this register write.
            flush();
            if (e.kind == K::RegisterWrite)
                out.push_back(platform::text::Format("W %X=%08X", e.offset, e.value));
            continue;
        }
        transfer.push_back(e);
    }
    // Steps after the last register access are still waiting here.
    flush();
    return out;
}

std::vector<std::string> DeviceTransfers(BYTE address)
{
    std::vector<std::string> out;
    const auto transfers = machine::I2cTransfersOf(Chip()->Log());
    for (std::size_t i = 0; i < transfers.size(); ++i) {
        const auto& t = transfers[i];
        if (t.address != address || !t.complete || !t.stopped)
            continue;
        std::string line = t.read ? "r" : "w";
        if (t.read) {
            // The neighbour is taken from the whole bus, so a transfer to another device in
            // between breaks the pairing. The read then prints as "r = 0D" instead of "r 1A = 0D".
            const bool pointer = i > 0 && transfers[i - 1].address == address && !transfers[i - 1].read &&
                                 !transfers[i - 1].stopped && transfers[i - 1].complete;
            if (pointer)
                for (BYTE b : transfers[i - 1].bytes)
                    line += platform::text::Format(" %02X", b);
            line += " =";
        }
        for (BYTE b : t.bytes)
            line += platform::text::Format(" %02X", b);
        out.push_back(line);
    }
    return out;
}

}  // namespace tunertest
