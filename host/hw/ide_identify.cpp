/*
 * Builds the 512-byte blocks that a disk and a packet device return when asked to identify
 * themselves. Each builder starts from a zeroed block, so words it does not write read as 0.
 * Numbers and text both go through put_word, which fixes the byte order in one place. Sealing
 * comes last because the checksum covers every earlier byte. Nothing is kept between calls, so
 * equal arguments give equal blocks.
 */
#include "ide_identify.hpp"

#include <algorithm>
#include <cstdio>
#include <string>

namespace hw::ide {

namespace {

// Word numbers of IDENTIFY DEVICE data (ATA/ATAPI-6, IDENTIFY DEVICE table).
constexpr int W_GENERAL = 0;
constexpr int W_SERIAL = 10;  // 20 characters
constexpr int SERIAL_WORDS = 10;
constexpr int W_FIRMWARE = 23;  // 8 characters
constexpr int FIRMWARE_WORDS = 4;
constexpr int W_MODEL = 27;  // 40 characters, words 27-46
constexpr int MODEL_WORDS = 20;
constexpr int W_MULTIPLE = 47;
constexpr int W_CAPABILITIES = 49;
constexpr int W_CAPABILITIES_2 = 50;
constexpr int W_FIELD_VALIDITY = 53;
constexpr int W_SECTORS_LOW = 60;
constexpr int W_SECTORS_HIGH = 61;
constexpr int W_PIO_MODES = 64;
constexpr int W_PIO_CYCLE_MIN = 67;
constexpr int W_PIO_CYCLE_IORDY = 68;
constexpr int W_COMMANDS_SUPPORTED = 82;  // 82-84
constexpr int W_COMMANDS_ENABLED = 85;    // 85-87
constexpr int W_INTEGRITY = 255;

constexpr std::uint16_t GENERAL_FIXED_ATA = 0x0040;    // ATA device, not removable
constexpr std::uint16_t GENERAL_ATAPI_CDROM = 0x8580;  // packet, CD-ROM, removable, 12-byte packets
constexpr std::uint16_t MULTIPLE_NONE = 0x8000;        // READ/WRITE MULTIPLE not offered
constexpr std::uint16_t CAP_LBA = 0x0200;
constexpr std::uint16_t CAP2_MUST_BE_ONE = 0x4000;
constexpr std::uint16_t VALID_WORDS_64_70 = 0x0002;
constexpr std::uint16_t PIO_MODES_3_4 = 0x0003;
constexpr std::uint16_t PIO_CYCLE_NS = 120;
constexpr std::uint16_t WORD_VALID = 0x4000;  // bit 14 set, bit 15 clear: word content valid
constexpr std::uint16_t FLUSH_CACHE = 0x1000;
constexpr std::uint8_t INTEGRITY_SIGNATURE = 0xA5;

void put_word(IdentifyBlock& block, int word, std::uint16_t value) {
  // Splitting by value keeps the layout independent of the host's byte order: word 60 lands in
  // bytes 120 and 121, low half first.
  block[2 * word] = static_cast<std::uint8_t>(value & 0xFF);
  block[2 * word + 1] = static_cast<std::uint8_t>(value >> 8);
}

// ATA strings: two characters a word, the first in the high byte, padded with spaces.
void put_string(IdentifyBlock& block, int first_word, int words, std::string_view text) {
  for (int i = 0; i < words; ++i) {
    std::size_t at = 2 * static_cast<std::size_t>(i);
    // Text longer than the field is cut at 2 * words characters, and shorter text is padded.
    // FIRMWARE_REVISION "1.0" becomes the words "1.", "0 ", "  ", "  ", so the block's bytes begin
    // '.', '1', ' ', '0'.
    std::uint8_t high = at < text.size() ? static_cast<std::uint8_t>(text[at]) : ' ';
    std::uint8_t low = at + 1 < text.size() ? static_cast<std::uint8_t>(text[at + 1]) : ' ';
    put_word(block, first_word + i, static_cast<std::uint16_t>(high << 8 | low));
  }
}

std::string serial_number(int position) {
  char text[24];
  // Position 0 gives VELMORA00001, 12 characters, and put_string fills the remaining 8 of the
  // serial field with spaces. Adding the position keeps the serials of the drives distinct.
  std::snprintf(text, sizeof text, "VELMORA%05d", position + 1);
  return text;
}

void put_names(IdentifyBlock& block, int position, std::string_view model) {
  // The temporary string lives until the call returns, so the view that put_string takes of it
  // stays valid.
  put_string(block, W_SERIAL, SERIAL_WORDS, serial_number(position));
  put_string(block, W_FIRMWARE, FIRMWARE_WORDS, FIRMWARE_REVISION);
  put_string(block, W_MODEL, MODEL_WORDS, model);
}

// Word 255: signature A5h in the low byte and a checksum in the high byte that
// makes the 512 bytes add up to zero.
void seal(IdentifyBlock& block) {
  // The signature has to be in place before the loop, which sums bytes 0 to 510, this one
  // included.
  block[2 * W_INTEGRITY] = INTEGRITY_SIGNATURE;
  unsigned sum = 0;
  for (int i = 0; i < 2 * W_INTEGRITY + 1; ++i) sum += block[i];
  // Negating the unsigned sum wraps modulo 256: a sum of 0x1234 gives 0xCC, and 0x34 + 0xCC =
  // 0x100, whose low byte is 0. Any byte changed after this breaks the total.
  block[2 * W_INTEGRITY + 1] = static_cast<std::uint8_t>(-sum & 0xFF);
}

}  // namespace

std::uint16_t identify_word(const IdentifyBlock& block, int word) {
  return static_cast<std::uint16_t>(block[2 * word] | block[2 * word + 1] << 8);
}

IdentifyBlock disk_identify(std::uint64_t sectors, int position) {
  IdentifyBlock block{};
  // The limit is applied in 64 bits before narrowing; otherwise a disk of 2^32 + 8 sectors would
  // report just 8.
  std::uint32_t addressable =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(sectors, MAX_28BIT_SECTORS));
  put_word(block, W_GENERAL, GENERAL_FIXED_ATA);
  put_names(block, position, DISK_MODEL);
  put_word(block, W_MULTIPLE, MULTIPLE_NONE);
  put_word(block, W_CAPABILITIES, CAP_LBA);
  put_word(block, W_CAPABILITIES_2, CAP2_MUST_BE_ONE);
  put_word(block, W_FIELD_VALIDITY, VALID_WORDS_64_70);
  // The count goes low half first: the maximum 0x0FFFFFFF puts 0xFFFF in word 60 and 0x0FFF in
  // word 61.
  put_word(block, W_SECTORS_LOW, static_cast<std::uint16_t>(addressable & 0xFFFF));
  put_word(block, W_SECTORS_HIGH, static_cast<std::uint16_t>(addressable >> 16));
  put_word(block, W_PIO_MODES, PIO_MODES_3_4);
  put_word(block, W_PIO_CYCLE_MIN, PIO_CYCLE_NS);
  put_word(block, W_PIO_CYCLE_IORDY, PIO_CYCLE_NS);
  put_word(block, W_COMMANDS_SUPPORTED, 0);
  // Words 83, 84 and 87 carry the validity pattern, while 82, 85 and 86 have none. FLUSH CACHE
  // appears both here as supported and in word 86 as enabled, so the two must change together.
  put_word(block, W_COMMANDS_SUPPORTED + 1, WORD_VALID | FLUSH_CACHE);
  put_word(block, W_COMMANDS_SUPPORTED + 2, WORD_VALID);
  put_word(block, W_COMMANDS_ENABLED, 0);
  put_word(block, W_COMMANDS_ENABLED + 1, FLUSH_CACHE);
  put_word(block, W_COMMANDS_ENABLED + 2, WORD_VALID);
  seal(block);
  return block;
}

IdentifyBlock packet_identify(int position) {
  IdentifyBlock block{};
  put_word(block, W_GENERAL, GENERAL_ATAPI_CDROM);
  put_names(block, position, PACKET_MODEL);
  put_word(block, W_CAPABILITIES, CAP_LBA);
  seal(block);
  return block;
}

}  // namespace hw::ide
