// Reassembles PSI/SI sections from a transport stream file, for feeding the PSI parser in
// tests the way the demultiplexer's sections pin does (one section per call).
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <span>
#include <unordered_map>
#include <vector>

namespace outside_test {

// Cuts the packets of a transport stream into whole sections and hands them to a callback, one
// section per call. PIDs must be added before feeding, since packets of other PIDs are dropped.
// Feed strips the packet headers and Append gathers the payload in a buffer kept per PID, so a
// section may span packets and also successive Feed calls.
class TsSections {
public:
    using Sink = std::function<void(std::uint16_t pid, std::span<const std::uint8_t> section)>;
    static constexpr std::size_t kPacket = 188;

    void AddPid(std::uint16_t pid) { pids_.insert(pid); }
    bool HasPid(std::uint16_t pid) const { return pids_.count(pid) != 0; }

    void Feed(std::span<const std::uint8_t> ts, const Sink& sink)
    {
        // A tail shorter than 188 bytes is ignored, not kept for the next call.
        for (std::size_t at = 0; at + kPacket <= ts.size(); at += kPacket) {
            auto p = ts.subspan(at, kPacket);
            if (p[0] != 0x47)
                continue;
            const bool pusi = (p[1] & 0x40) != 0;
            const std::uint16_t pid = static_cast<std::uint16_t>(((p[1] & 0x1F) << 8) | p[2]);
            if (!pids_.count(pid))
                continue;
            const int afc = (p[3] >> 4) & 3;
            std::size_t off = 4;
            // Values 0 and 2 mean that the packet carries no payload.
            if (afc == 2 || afc == 0)
                continue;
            // The adaptation field is a length byte plus that many bytes: p[4] = 7 puts the
            // payload at 4 + 1 + 7 = 12, while 183 gives 188, which leaves no payload.
            if (afc == 3)
                off += 1 + p[4];
            if (off >= kPacket)
                continue;
            auto payload = p.subspan(off);
            auto& st = state_[pid];
            if (pusi) {
                const std::size_t pointer = payload[0];
                if (1 + pointer > payload.size())
                    continue;
                // The bytes before the pointer's target end the previous section, so they must be
                // appended before the buffer is cleared.
                if (st.active)
                    Append(pid, st, payload.subspan(1, pointer), sink);
                st.buf.clear();
                st.active = true;
                Append(pid, st, payload.subspan(1 + pointer), sink);
            } else if (st.active) {
                Append(pid, st, payload, sink);
            }
        }
    }

    void FeedFile(const std::filesystem::path& file, const Sink& sink)
    {
        std::ifstream in(file, std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Feed(bytes, sink);
    }

private:
    struct PidState {
        std::vector<std::uint8_t> buf;
        bool active = false;
    };

    static void Append(std::uint16_t pid, PidState& st, std::span<const std::uint8_t> bytes, const Sink& sink)
    {
        st.buf.insert(st.buf.end(), bytes.begin(), bytes.end());
        while (st.buf.size() >= 3) {
            // 0xFF where a table id belongs is stuffing: the rest is dropped, and the PID waits
            // for the next packet with a unit start.
            if (st.buf[0] == 0xFF) {
                st.buf.clear();
                st.active = false;
                return;
            }
            // The low 12 bits count the bytes after the three-byte header: B0 0D gives 3 + 13 =
            // 16.
            const std::size_t len = 3 + (((st.buf[1] & 0x0F) << 8) | st.buf[2]);
            if (st.buf.size() < len)
                return;
            // The span points into the buffer that the next line shifts, so the sink must copy
            // what it wants to keep.
            sink(pid, std::span<const std::uint8_t>(st.buf.data(), len));
            st.buf.erase(st.buf.begin(), st.buf.begin() + static_cast<long>(len));
        }
    }

    std::set<std::uint16_t> pids_;
    std::unordered_map<std::uint16_t, PidState> state_;
};

}  // namespace outside_test
