// The class library's archive: a little-endian byte stream that serializable objects load
// from or store into, used for the program's small object files (the user's recording
// profiles). Values are written as their raw little-endian bytes; a byte string is archived
// as one length byte n when n is below 255, otherwise 0xFF followed by a 16-bit length, then
// the n bytes without a terminator.
//
// Loading reads from a byte view that must outlive the archive and never reads past its end:
// a value or string that does not fit in what is left throws CArchiveException (endOfFile)
// and leaves the position where it was. Storing appends to a buffer the caller writes out
// (atomically) when the object graph is done. One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class CArchiveException : public std::runtime_error {
public:
    enum Cause {
        endOfFile = 1,  // a read past the end of the data
        badIndex = 2,   // a value the format cannot hold (a string too long to archive)
        writeOnly = 3,  // a read from a storing archive
        readOnly = 4,   // a write to a loading archive
    };
    CArchiveException(Cause cause, const char* what) : std::runtime_error(what), m_cause(cause) {}
    Cause m_cause;
};

class CArchive {
public:
    enum Mode { store = 0, load = 1 };

    // The longest byte string the format holds without ambiguity (0xFFFF is left unused).
    static constexpr std::size_t kMaxStringBytes = 0xFFFE;
    static constexpr std::uint8_t kLongStringMark = 0xFF;

    // A storing archive: writes go to StoredBytes().
    CArchive() : mode_(store) {}
    // A loading archive over `bytes`.
    explicit CArchive(std::span<const std::uint8_t> bytes) : mode_(load), in_(bytes) {}

    bool IsLoading() const { return mode_ == load; }
    bool IsStoring() const { return mode_ == store; }

    CArchive& operator<<(std::uint8_t v) { return PutLe(v, 1); }
    CArchive& operator<<(std::uint16_t v) { return PutLe(v, 2); }
    CArchive& operator<<(std::uint32_t v) { return PutLe(v, 4); }
    CArchive& operator<<(std::int32_t v) { return PutLe(static_cast<std::uint32_t>(v), 4); }

    CArchive& operator>>(std::uint8_t& v) { v = static_cast<std::uint8_t>(GetLe(1)); return *this; }
    CArchive& operator>>(std::uint16_t& v) { v = static_cast<std::uint16_t>(GetLe(2)); return *this; }
    CArchive& operator>>(std::uint32_t& v) { v = static_cast<std::uint32_t>(GetLe(4)); return *this; }
    CArchive& operator>>(std::int32_t& v) { v = static_cast<std::int32_t>(static_cast<std::uint32_t>(GetLe(4))); return *this; }

    // The archived byte string (see the top of this file). Longer than kMaxStringBytes: badIndex.
    void WriteByteString(std::string_view bytes)
    {
        if (bytes.size() > kMaxStringBytes)
            throw CArchiveException(CArchiveException::badIndex, "string too long to archive");
        if (bytes.size() < kLongStringMark) {
            *this << static_cast<std::uint8_t>(bytes.size());
        } else {
            *this << kLongStringMark << static_cast<std::uint16_t>(bytes.size());
        }
        out_.insert(out_.end(), bytes.begin(), bytes.end());
    }
    std::string ReadByteString()
    {
        const std::size_t start = pos_;
        try {
            std::uint8_t shortLength = 0;
            *this >> shortLength;
            std::size_t length = shortLength;
            if (shortLength == kLongStringMark) {
                std::uint16_t longLength = 0;
                *this >> longLength;
                length = longLength;
            }
            Need(length);
            std::string s(reinterpret_cast<const char*>(in_.data() + pos_), length);
            pos_ += length;
            return s;
        } catch (...) {
            pos_ = start;
            throw;
        }
    }

    // Loading: bytes read so far and bytes left.
    std::size_t Position() const { return pos_; }
    std::size_t Remaining() const { return in_.size() - pos_; }
    // Storing: everything written so far.
    const std::vector<std::uint8_t>& StoredBytes() const { return out_; }

private:
    CArchive& PutLe(std::uint32_t v, int bytes)
    {
        if (mode_ != store)
            throw CArchiveException(CArchiveException::readOnly, "write to a loading archive");
        for (int i = 0; i < bytes; ++i)
            out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    std::uint32_t GetLe(int bytes)
    {
        Need(std::size_t(bytes));
        std::uint32_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v |= std::uint32_t(in_[pos_ + std::size_t(i)]) << (8 * i);
        pos_ += std::size_t(bytes);
        return v;
    }
    void Need(std::size_t bytes) const
    {
        if (mode_ != load)
            throw CArchiveException(CArchiveException::writeOnly, "read from a storing archive");
        if (bytes > Remaining())
            throw CArchiveException(CArchiveException::endOfFile, "read past the end of the archive");
    }

    Mode mode_;
    std::span<const std::uint8_t> in_;
    std::size_t pos_ = 0;
    std::vector<std::uint8_t> out_;
};
