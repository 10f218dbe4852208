// Bounds-checked big-endian reading of PSI/SI sections and descriptor loops.
//
// A reader never steps past its end: a read beyond it returns 0 and marks the reader
// failed, so a damaged length field yields a failed parse instead of an overrun.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace platform::outside::psi {

class SiReader {
public:
    SiReader() = default;
    explicit SiReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::uint8_t U8()
    {
        if (!Need(1))
            return 0;
        return bytes_[pos_++];
    }
    std::uint16_t U16()
    {
        if (!Need(2))
            return 0;
        const auto v = static_cast<std::uint16_t>((bytes_[pos_] << 8) | bytes_[pos_ + 1]);
        pos_ += 2;
        return v;
    }
    std::uint32_t U24()
    {
        if (!Need(3))
            return 0;
        const std::uint32_t v = (std::uint32_t(bytes_[pos_]) << 16) | (std::uint32_t(bytes_[pos_ + 1]) << 8) | bytes_[pos_ + 2];
        pos_ += 3;
        return v;
    }
    std::uint32_t U32()
    {
        const std::uint32_t hi = U16();
        return (hi << 16) | U16();
    }
    std::uint64_t U40()
    {
        const std::uint64_t hi = U8();
        return (hi << 32) | U32();
    }
    // The next `n` bytes as a span; an empty span (and a failed reader) when fewer remain.
    std::span<const std::uint8_t> Bytes(std::size_t n)
    {
        if (!Need(n))
            return {};
        auto s = bytes_.subspan(pos_, n);
        pos_ += n;
        return s;
    }
    // A reader over the next `n` bytes, which this reader skips. When fewer remain the
    // sub-reader covers what is left and this reader is marked failed (clamped, not trusted).
    SiReader Sub(std::size_t n)
    {
        if (n > Remaining()) {
            failed_ = true;
            n = Remaining();
        }
        SiReader sub(bytes_.subspan(pos_, n));
        pos_ += n;
        return sub;
    }
    void Skip(std::size_t n) { (void)Bytes(n); }

    std::size_t Remaining() const { return bytes_.size() - pos_; }
    bool AtEnd() const { return pos_ >= bytes_.size(); }
    bool Failed() const { return failed_; }
    std::size_t Position() const { return pos_; }

private:
    bool Need(std::size_t n)
    {
        if (n > Remaining()) {
            failed_ = true;
            pos_ = bytes_.size();
            return false;
        }
        return true;
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
    bool failed_ = false;
};

}  // namespace platform::outside::psi
