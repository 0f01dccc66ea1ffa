// The 256-word answers of IDENTIFY DEVICE and IDENTIFY PACKET DEVICE, laid
// out as the drive sends them: word i in bytes 2i (low) and 2i + 1 (high).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace hw::ide {

using IdentifyBlock = std::array<std::uint8_t, 512>;

// Words 60-61 hold at most this many sectors: the whole 28-bit address space.
constexpr std::uint32_t MAX_28BIT_SECTORS = 0x0FFFFFFF;

constexpr std::string_view DISK_MODEL = "VELMORA HARDDISK";
constexpr std::string_view PACKET_MODEL = "VELMORA CD-ROM";
constexpr std::string_view FIRMWARE_REVISION = "1.0";

// An ATA disk of SECTORS 512-byte sectors at drive position POSITION (0-3).
IdentifyBlock disk_identify(std::uint64_t sectors, int position);
// A removable CD-ROM class packet device at POSITION.
IdentifyBlock packet_identify(int position);

// Reads back one word of a block (for tests and for the checksum).
std::uint16_t identify_word(const IdentifyBlock& block, int word);

}  // namespace hw::ide
