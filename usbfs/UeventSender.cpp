/*
 * Builds the datagram that a libudev monitor accepts and delivers it to the sockets of a testbed.
 * Message packs the properties behind a binary header that carries their length and the hashes
 * made by StringHash; Send then writes the finished bytes to each matching socket. No state is
 * kept between calls.
 */
#include "UeventSender.h"

#include <arpa/inet.h>
#include <glob.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace Uevent {

namespace {

// libudev's header in front of the properties; the magic and the hashes in network order.
struct TNetlinkHeader {
  // Takes "libudev" with its closing null, exactly 8 bytes. The eight 32-bit fields behind it
  // bring the struct to 40 bytes without padding, so it can be copied raw.
  char Prefix[8];
  uint32_t Magic;
  uint32_t HeaderSize;
  uint32_t PropertiesOffset;
  uint32_t PropertiesLength;
  uint32_t SubsystemHash;
  uint32_t DevTypeHash;
  uint32_t TagBloomHigh;
  uint32_t TagBloomLow;
};
constexpr uint32_t MonitorMagic = 0xfeedcafe;

}  // namespace

// MurmurHash2 with seed 0, as libudev hashes its filter strings.
uint32_t StringHash(const std::string& text) {
  constexpr uint32_t M = 0x5bd1e995;
  size_t length = text.size();
  uint32_t h = static_cast<uint32_t>(length);
  const auto* data = reinterpret_cast<const unsigned char*>(text.data());
  // Mixes four bytes a round; a short text such as "usb" skips the loop and goes wholly through
  // the switch, entering at case 3 and falling through to case 1.
  for (; length >= 4; data += 4, length -= 4) {
    uint32_t k = 0;
    std::memcpy(&k, data, 4);
    k *= M;
    k ^= k >> 24;
    k *= M;
    h *= M;
    h ^= k;
  }
  switch (length) {
    case 3:
      h ^= static_cast<uint32_t>(data[2]) << 16;
      [[fallthrough]];
    case 2:
      h ^= static_cast<uint32_t>(data[1]) << 8;
      [[fallthrough]];
    case 1:
      h ^= data[0];
      h *= M;
      break;
    default:
      break;
  }
  h ^= h >> 13;
  h *= M;
  h ^= h >> 15;
  return h;
}

std::vector<uint8_t> Message(const TProperties& properties, const std::string& subsystem,
                             const std::string& devType) {
  std::string body;
  // The null after each property counts towards the length: ACTION=add takes 11 bytes.
  for (const auto& [key, value] : properties) {
    body += key + "=" + value;
    body.push_back('\0');
  }
  // Zeroed, so the tag fields, and the type hash when devType is empty, stay 0.
  TNetlinkHeader header{};
  std::memcpy(header.Prefix, "libudev", 8);
  header.Magic = htonl(MonitorMagic);
  // Sizes and offset stay in host order, unlike the magic and the hashes.
  header.HeaderSize = sizeof header;
  header.PropertiesOffset = sizeof header;
  header.PropertiesLength = static_cast<uint32_t>(body.size());
  header.SubsystemHash = htonl(StringHash(subsystem));
  if (!devType.empty()) header.DevTypeHash = htonl(StringHash(devType));
  std::vector<uint8_t> message(sizeof header + body.size());
  std::memcpy(message.data(), &header, sizeof header);
  std::memcpy(message.data() + sizeof header, body.data(), body.size());
  return message;
}

int Send(const std::string& root, const std::vector<uint8_t>& message) {
  // Each monitor in the testbed listens on a socket of its own, named event and a number.
  glob_t found{};
  const std::string pattern = root + "/event[0-9]*";
  int delivered = 0;
  if (glob(pattern.c_str(), 0, nullptr, &found) == 0) {
    for (size_t i = 0; i < found.gl_pathc; ++i) {
      const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      // One socket that fails does not stop delivery to the others.
      if (fd < 0) continue;
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strncpy(address.sun_path, found.gl_pathv[i], sizeof address.sun_path - 1);
      // Counts a monitor only if it took the whole datagram.
      if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
          send(fd, message.data(), message.size(), 0) == static_cast<ssize_t>(message.size()))
        ++delivered;
      close(fd);
    }
  }
  globfree(&found);
  return delivered;
}

}  // namespace Uevent
