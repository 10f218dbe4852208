/*
 * Takes 188-byte transport packets apart without calling the player. Checker::Feed passes them one
 * by one to Packet, which numbers each, checks sync and continuity, notes a PCR and then collects
 * sections or reads PES time stamps, depending on the PID. Continuity and half-built sections are
 * kept between packets, so these must come in stream order. PcrSpan reads nothing but PCRs and
 * adds up the steps between them. Both Feed methods ignore a last piece shorter than a packet and
 * do not keep it for the next call.
 */
#include "tests/platform/machine/TsCheck.h"

#include <cstdio>

namespace tscheck {

// Highest bit first, starting from all ones and with no inversion at the end. Run over a section
// together with its stored CRC it therefore gives 0, which is what CrcOk tests.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        for (int bit = 7; bit >= 0; --bit) {
            const bool in = ((data[i] >> bit) & 1) != 0;
            const bool top = (crc & 0x80000000u) != 0;
            crc <<= 1;
            if (in != top)
                crc ^= 0x04C11DB7u;
        }
    }
    return crc;
}

// Reads five bytes. Day 40587 is 1 January 1970, so 9E 8C 01 30 00, day 40588 at 01:30, gives
// 86,400 + 5,400 = 91,800.
std::optional<std::int64_t> DvbTime(const std::uint8_t* p)
{
    if (p[0] == 0xFF && p[1] == 0xFF)
        return std::nullopt;
    const std::int64_t mjd = (p[0] << 8) | p[1];
    auto bcd = [](std::uint8_t b) { return (b >> 4) * 10 + (b & 0xF); };
    return (mjd - 40587) * 86400 + bcd(p[2]) * 3600 + bcd(p[3]) * 60 + bcd(p[4]);
}

void PcrSpan::Feed(const std::uint8_t* data, std::size_t size)
{
    constexpr std::int64_t kPcrWrap = (std::int64_t(1) << 33) * 300;
    for (std::size_t off = 0; off + kPacketSize <= size; off += kPacketSize) {
        const std::uint8_t* p = data + off;
        const bool adaptation = (p[3] & 0x20) != 0;
        // An adaptation field with a PCR is at least 7 bytes long: its flags and the six bytes of
        // the PCR.
        if (p[0] != 0x47 || !adaptation || p[4] < 7 || !(p[5] & 0x10))
            continue;
        const std::uint16_t pid = static_cast<std::uint16_t>(((p[1] & 0x1F) << 8) | p[2]);
        if (pid_ && *pid_ != pid)
            continue;
        const std::uint8_t* a = p + 6;
        const std::int64_t base = (std::int64_t(a[0]) << 25) | (a[1] << 17) | (a[2] << 9) | (a[3] << 1) | (a[4] >> 7);
        const std::int64_t pcr = base * 300 + (((a[4] & 1) << 8) | a[5]);
        if (!pid_) {
            pid_ = pid;
            first_ = last_ = pcr;
            continue;
        }
        // last_ grows past the wrap, so it is reduced before the comparison. The second remainder
        // makes the step positive: from 600 ticks before the wrap to 300 behind it is 900.
        const std::int64_t step = ((pcr - last_ % kPcrWrap) % kPcrWrap + kPcrWrap) % kPcrWrap;
        last_ += step;
    }
}

void Checker::Feed(const std::uint8_t* data, std::size_t size)
{
    for (std::size_t off = 0; off + kPacketSize <= size; off += kPacketSize)
        Packet(data + off);
}

void Checker::Packet(const std::uint8_t* p)
{
    const std::int64_t index = packets++;
    char text[128];
    if (p[0] != 0x47) {
        std::snprintf(text, sizeof text, "packet %lld: no sync byte", static_cast<long long>(index));
        errors.push_back(text);
        return;
    }
    const std::uint16_t pid = static_cast<std::uint16_t>(((p[1] & 0x1F) << 8) | p[2]);
    if (pid == 0x1FFF)
        return;
    const bool pusi = (p[1] & 0x40) != 0;
    const int afc = (p[3] >> 4) & 3;
    const int cc = p[3] & 0xF;
    const bool payload = (afc & 1) != 0;
    auto last = lastCc_.find(pid);
    // The counter goes up by one, from 15 to 0, with each packet that has payload and stands still
    // without. The first packet of a PID only sets it.
    if (last != lastCc_.end()) {
        const int expected = payload ? (last->second + 1) & 0xF : last->second;
        if (cc != expected) {
            std::snprintf(text, sizeof text, "packet %lld: PID 0x%X continuity %d, expected %d", static_cast<long long>(index),
                          pid, cc, expected);
            errors.push_back(text);
        }
    }
    // Stored even after a mismatch, so one gap gives one error.
    lastCc_[pid] = cc;

    std::size_t pos = 4;
    if (afc & 2) {
        const std::size_t length = p[4];
        if (length >= 7 && (p[5] & 0x10)) {
            const std::uint8_t* a = p + 6;
            const std::int64_t base = (std::int64_t(a[0]) << 25) | (a[1] << 17) | (a[2] << 9) | (a[3] << 1) | (a[4] >> 7);
            const std::int64_t ext = ((a[4] & 1) << 8) | a[5];
            pcrs[pid].push_back({index, base * 300 + ext});
        }
        pos += 1 + length;
    }
    if (!payload || pos >= kPacketSize)
        return;

    if (pid == 0x12 || pid == 0x14) {
        auto& as = assembly_[pid];
        // Copies into the open section until it is complete. The size is known after three bytes:
        // F0 1A in the last two gives 3 + 26 = 29. The returned position is where the next section
        // may start.
        auto take = [&](std::size_t from, std::size_t to) {
            while (from < to && as.active) {
                as.section.bytes.push_back(p[from++]);
                if (as.section.bytes.size() == 3)
                    as.needed = 3 + (((as.section.bytes[1] & 0xF) << 8) | as.section.bytes[2]);
                if (as.needed && as.section.bytes.size() == as.needed) {
                    sections.push_back(as.section);
                    as.active = false;
                }
            }
            return from;
        };
        if (pusi) {
            // The pointer counts the bytes that still belong to the previous section. What is
            // incomplete after them is dropped, then sections follow one another until 0xFF
            // stuffing or the end.
            const std::size_t pointer = p[pos++];
            take(pos, std::min(kPacketSize, pos + pointer));
            as.active = false;
            pos += pointer;
            while (pos < kPacketSize && p[pos] != 0xFF) {
                as = Assembly{};
                as.active = true;
                as.section.pid = pid;
                as.section.packet = index;
                pos = take(pos, kPacketSize);
            }
        } else {
            take(pos, kPacketSize);
        }
        return;
    }

    if (pusi && pos + 14 <= kPacketSize && p[pos] == 0 && p[pos + 1] == 0 && p[pos + 2] == 1 && (p[3] & 0xC0) == 0) {
        const std::uint8_t* h = p + pos;
        const std::uint8_t id = h[3];
        // Padding (0xBE) and private stream 2 (0xBF) have no time stamp fields, so their bytes
        // must not be read as such.
        if (id == 0xBE || id == 0xBF || id < 0xBC)
            return;
        auto stamp = [](const std::uint8_t* t) {
            // The 33 bits are spread over five bytes as 3, 8, 7, 8 and 7, with marker bits between
            // them that are shifted out.
            return (std::int64_t((t[0] >> 1) & 7) << 30) | (std::int64_t(t[1]) << 22) | (std::int64_t(t[2] >> 1) << 15) |
                   (std::int64_t(t[3]) << 7) | (t[4] >> 1);
        };
        const int flags = h[7] >> 6;
        if (flags & 2)
            pts[pid].push_back({index, stamp(h + 9)});
        if (flags == 3 && pos + 19 <= kPacketSize)
            dts[pid].push_back({index, stamp(h + 14)});
    }
}

}  // namespace tscheck
