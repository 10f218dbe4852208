// CRC-32/MPEG-2, the checksum that ends every MPEG-2 and DVB section with the section-syntax
// indicator set: polynomial 0x04C11DB7, initial value 0xFFFFFFFF, most significant bit
// first, no reflection, no final inversion. A section is intact when the CRC over the whole
// section, its own CRC field included, is 0.
#pragma once

#include <cstddef>
#include <cstdint>

class CMpegCrc32 {
public:
    virtual ~CMpegCrc32() = default;

    // The CRC of `length` bytes at `data` (0xFFFFFFFF for none). Any thread.
    static std::uint32_t Calculate(const std::uint8_t* data, std::size_t length);

    // The CRC of the nine bytes "123456789", the standard check value of this CRC.
    static constexpr std::uint32_t kCheckValue = 0x0376E6E7;
};
