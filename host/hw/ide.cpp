/*
 * Turns the drive specs into opened media, hands them to two channels and connects those channels
 * to the port map. The work runs in attach: media is prepared for each position, then moved into
 * the channels, and only then are ports claimed. Register and command behaviour belongs to
 * ide::Channel; setup and teardown are done here.
 */
#include "ide.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "ide_channel.hpp"

namespace hw {

namespace {

constexpr const char* POSITION_NAMES[IDE_POSITIONS] = {"primary-master", "primary-slave",
                                                       "secondary-master", "secondary-slave"};
constexpr int CHANNELS = 2;

// Sizes the disk in whole sectors: an image of 1,000,000 bytes gives 1953 sectors and its last 64
// bytes are unreachable. An image under 512 bytes is accepted with 0 sectors.
bool open_image(const std::string& path, const char* position, ide::DriveMedia& media,
                std::string& error) {
  if (path.empty()) {
    error = std::string(position) + ": a disk needs an image file";
    return false;
  }
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open disk image " + path + " read-write for " + position + ": " +
            std::strerror(errno);
    return false;
  }
  // MEDIA owns the descriptor from here on, so the failure return below needs no close.
  media.image = base::UniqueFd(fd);
  // Seeking to the end sizes block devices as well as plain files.
  off_t size = ::lseek(fd, 0, SEEK_END);
  if (size < 0) {
    error = "cannot size disk image " + path + " for " + position + ": " + std::strerror(errno);
    return false;
  }
  // A trailing partial sector is not part of the disk.
  media.sectors = static_cast<std::uint64_t>(size) / ide::SECTOR_SIZE;
  return true;
}

bool open_drive(const DriveSpec& spec, int position, ide::DriveMedia& media, std::string& error) {
  const char* name = ide_position_name(position);
  media.kind = spec.kind;
  media.error_on_command = spec.error_on_command;
  media.stuck_from_command = spec.stuck_from_command;
  switch (spec.kind) {
    case DriveSpec::None:
    case DriveSpec::Packet:
      return true;
    case DriveSpec::Disk:
      return open_image(spec.image, name, media, error);
  }
  // Reached only when kind holds a value outside the enum.
  error = std::string(name) + ": unknown kind of drive";
  return false;
}

}  // namespace

const char* ide_position_name(int position) {
  if (position < 0 || position >= IDE_POSITIONS) return "unknown";
  return POSITION_NAMES[position];
}

// The match is exact and case-sensitive; check for -1 before using the result as an index.
int ide_position_by_name(const std::string& name) {
  for (int position = 0; position < IDE_POSITIONS; ++position) {
    if (name == POSITION_NAMES[position]) return position;
  }
  return -1;
}

struct IdeController::Impl {
  Impl(EventQueue& events, InterruptLines& irqs, PortMap& port_map)
      : ports(port_map),
        channels{std::make_unique<ide::Channel>(events, irqs, ide::PRIMARY_WIRING, 0),
                 std::make_unique<ide::Channel>(events, irqs, ide::SECONDARY_WIRING, 2)} {}

  // Runs before the channels are destroyed, so the port map is not left with pointers to dead
  // handlers.
  ~Impl() {
    if (!attached) return;
    for (auto& channel : channels) ports.unmap(channel.get());
  }

  PortMap& ports;
  std::array<std::unique_ptr<ide::Channel>, CHANNELS> channels;
  bool attached = false;
};

IdeController::IdeController(EventQueue& events, InterruptLines& irqs, PortMap& ports)
    : impl_(std::make_unique<Impl>(events, irqs, ports)) {}

// Defaulted here because unique_ptr needs the complete Impl to delete it.
IdeController::~IdeController() = default;

// A failed call changes nothing in the controller, so attach may be tried again.
bool IdeController::attach(const IdeOptions& options, std::string& error) {
  if (impl_->attached) {
    error = "the IDE controller is already attached";
    return false;
  }
  // Every image opens before any of them is put in; on failure the ones
  // already open close with MEDIA.
  std::array<ide::DriveMedia, IDE_POSITIONS> media;
  for (int position = 0; position < IDE_POSITIONS; ++position) {
    if (!open_drive(options.drives[position], position, media[position], error)) return false;
  }
  for (int position = 0; position < IDE_POSITIONS; ++position) {
    // Position 3, for example, becomes unit 1 of channel 1, the secondary slave.
    impl_->channels[position / 2]->insert(position % 2, std::move(media[position]));
  }
  // Both channels claim their ports even when empty: the controller decodes
  // them, and an empty cable floats high.
  for (auto& channel : impl_->channels) {
    const ide::ChannelWiring& wiring = channel->wiring();
    impl_->ports.map(wiring.command_base, ide::COMMAND_BLOCK_PORTS, channel.get());
    impl_->ports.map(wiring.control_port, 1, channel.get());
  }
  impl_->attached = true;
  return true;
}

}  // namespace hw
