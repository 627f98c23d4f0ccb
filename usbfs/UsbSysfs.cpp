/*
 * Translates a device's raw USB descriptors into the text from which umockdev builds sysfs
 * folders. Description checks the descriptors, writes the device block from fixed offsets, then
 * walks the configuration and adds a block for each interface with its endpoints. Attribute and
 * Endpoint format the pieces, and RootHub supplies a ready-made device to describe. Nothing is
 * shared between calls.
 */
#include "UsbSysfs.h"

#include <cstdarg>
#include <cstdio>

#include "HexText.h"

namespace UsbSysfs {

namespace {

constexpr uint8_t DeviceType = 1, ConfigurationType = 2, InterfaceType = 4, EndpointType = 5;
constexpr size_t DeviceSize = 18;

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  // Room for short fields only: vsnprintf cuts the text at 159 characters, so paths, names and
  // descriptor dumps are joined as strings instead.
  char text[160];
  std::va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// USB words have the low byte first: 0x6B, 0x1D gives 0x1D6B. The caller must make sure that at +
// 1 lies inside b.
unsigned Word(const std::vector<uint8_t>& b, size_t at) { return b[at] | (b[at + 1] << 8); }

// Each ends in a line feed, as the kernel writes them; readers cut it off.
std::string Attribute(const std::string& name, const std::string& value) {
  // The first line feed is written as a backslash and an n, part of the attribute's value; the
  // real one ends the description's line.
  return "A: " + name + "=" + value + "\\n\n";
}

// An endpoint's folder, ep_XX, inside its device's or interface's folder.
std::string Endpoint(const uint8_t* e, bool highSpeed) {
  static const char* const Types[] = {"Control", "Isoc", "Bulk", "Interrupt"};
  const uint8_t address = e[2], attributes = e[3], interval = e[6];
  // The low two bits are the transfer type, 0 to 3, so the index into Types stays in range.
  const unsigned type = attributes & 3;
  // The time between polls: frames of 1 ms at full speed, micro-frames of 125 us at high speed.
  unsigned microseconds = 0;
  // Here bInterval is an exponent: 12 gives 125 << 11 = 256000 us, printed as 256ms. The test for
  // 0 avoids a negative shift. A full-speed interrupt endpoint gives plain milliseconds instead,
  // and bulk and control endpoints keep 0.
  if (type == 1 || (type == 3 && highSpeed))
    microseconds = 125u << (interval > 0 ? interval - 1 : 0);
  else if (type == 3)
    microseconds = interval * 1000u;
  // The address includes the direction bit, so IN and OUT endpoints of one number get separate
  // folders, such as ep_81 and ep_01.
  const std::string folder = Format("ep_%02x/", address);
  return Attribute(folder + "bLength", Format("%02x", e[0])) +
         Attribute(folder + "bEndpointAddress", Format("%02x", address)) +
         Attribute(folder + "bmAttributes", Format("%02x", attributes)) +
         Attribute(folder + "bInterval", Format("%02x", interval)) +
         Attribute(folder + "wMaxPacketSize", Format("%04x", e[4] | (e[5] << 8))) +
         Attribute(folder + "interval", microseconds % 1000 == 0
                                            ? Format("%ums", microseconds / 1000)
                                            : Format("%uus", microseconds)) +
         Attribute(folder + "type", Types[type]) +
         Attribute(folder + "direction", type == 0          ? "both"
                                         : (address & 0x80) ? "in"
                                                            : "out");
}

}  // namespace

std::string Description(const TDevice& device) {
  const std::vector<uint8_t>& b = device.Descriptors;
  // Requires 18 + 9 = 27 bytes, which covers the fixed offsets read below, up to b[17] and
  // config[8].
  if (b.size() < DeviceSize + 9 || b[0] != DeviceSize || b[1] != DeviceType ||
      b[DeviceSize + 1] != ConfigurationType)
    return {};
  const bool highSpeed = std::string(device.Speed) == "480";
  // The last part of the path: /devices/usb1/1-3 gives 1-3, from which devpath becomes 3. A root
  // hub gives usb1 and is recognised by that prefix, since it has no port number to cut out.
  const std::string name = device.DevPath.substr(device.DevPath.rfind('/') + 1);
  const bool rootHub = name.rfind("usb", 0) == 0;
  const unsigned vendor = Word(b, 8), product = Word(b, 10), release = Word(b, 12);
  const uint8_t* config = b.data() + DeviceSize;
  // Written without leading zeros, so the root hub reads 1d6b/2/100, while idVendor and idProduct
  // are padded to four digits.
  const std::string productProperty = Format("%x/%x/%x", vendor, product, release);

  // The ep_00 of every device: the control endpoint, its packet size from the device descriptor.
  const uint8_t control[7] = {7, EndpointType, 0, 0, b[7], 0, 0};
  // The N: line names the node relative to /dev, so substr(5) drops "/dev/"; Node must therefore
  // start with it. The raw descriptors go in twice, as the node's content and as the descriptors
  // attribute.
  std::string text =
      "P: " + device.DevPath + "\n" + "N: " + device.Node.substr(5) + "=" +
      HexBytes(b.data(), b.size()) + "\n" +
      "E: SUBSYSTEM=usb\n"
      "E: DEVTYPE=usb_device\n"
      "E: DEVNAME=" +
      device.Node + "\n" + "E: PRODUCT=" + productProperty + "\n" +
      Format("E: TYPE=%u/%u/%u\n", b[4], b[5], b[6]) +
      "H: descriptors=" + HexBytes(b.data(), b.size()) + "\n" +
      Attribute("idVendor", Format("%04x", vendor)) +
      Attribute("idProduct", Format("%04x", product)) +
      Attribute("bcdDevice", Format("%04x", release)) +
      Attribute("version", Format("%2x.%02x", b[3], b[2])) +
      Attribute("bDeviceClass", Format("%02x", b[4])) +
      Attribute("bDeviceSubClass", Format("%02x", b[5])) +
      Attribute("bDeviceProtocol", Format("%02x", b[6])) +
      Attribute("bMaxPacketSize0", Format("%u", b[7])) +
      Attribute("bNumConfigurations", Format("%u", b[17])) +
      Attribute("bConfigurationValue", Format("%u", config[5])) +
      Attribute("bNumInterfaces", Format("%2u", config[4])) +
      Attribute("bmAttributes", Format("%2x", config[7])) +
      Attribute("bMaxPower", Format("%umA", config[8] * 2u)) + Attribute("configuration", "") +
      Attribute("busnum", Format("%d", device.BusNum)) +
      Attribute("devnum", Format("%d", device.DevNum)) +
      Attribute("devpath", rootHub ? "0" : name.substr(name.find('-') + 1)) +
      Attribute("speed", device.Speed) + Attribute("maxchild", Format("%d", device.Ports)) +
      Attribute("removable", "unknown") + Attribute("authorized", "1") +
      Attribute("quirks", "0x0") + Attribute("rx_lanes", "1") + Attribute("tx_lanes", "1") +
      Attribute("ltm_capable", "no");
  // A string index of 0 means that the device has no such string, and the attribute is then left
  // out.
  if (b[14] != 0) text += Attribute("manufacturer", device.Manufacturer);
  if (b[15] != 0) text += Attribute("product", device.Product);
  text += Endpoint(control, highSpeed);

  // Each interface after it, as a device of its own named BUS-PORT:CONFIG.INTERFACE, with its
  // endpoints.
  const std::string interfacePrefix =
      (rootHub ? Format("%d-0", device.BusNum) : name) + Format(":%u.", config[5]);
  // Collects the current interface apart from text, so that the endpoints that follow can still be
  // added to its block.
  std::string interface;
  // The first byte of a descriptor is its length and so the step to the next. The walk starts at
  // the configuration, which matches neither branch and is passed over. A length below 2 ends it;
  // a 0 would otherwise loop for ever.
  for (size_t at = DeviceSize; at + 2 <= b.size() && b[at] >= 2; at += b[at]) {
    // A descriptor that runs past the end voids the whole description, including the blocks
    // already built.
    if (at + b[at] > b.size()) return {};
    const uint8_t* d = b.data() + at;
    if (d[1] == InterfaceType && d[0] >= 9) {
      // Moves the previous interface's finished block to the output; for the first interface this
      // adds nothing.
      text += interface;
      // The leading empty line separates the blocks. With configuration 1, interface 0 of device
      // 1-3 is named 1-3:1.0, and that of the root hub 1-0:1.0.
      interface = "\nP: " + device.DevPath + "/" + interfacePrefix + Format("%u", d[2]) + "\n" +
                  "E: SUBSYSTEM=usb\n"
                  "E: DEVTYPE=usb_interface\n"
                  "E: PRODUCT=" +
                  productProperty + "\n" + Format("E: INTERFACE=%u/%u/%u\n", d[5], d[6], d[7]) +
                  Attribute("bInterfaceNumber", Format("%02x", d[2])) +
                  Attribute("bAlternateSetting", Format("%2u", d[3])) +
                  Attribute("bNumEndpoints", Format("%02x", d[4])) +
                  Attribute("bInterfaceClass", Format("%02x", d[5])) +
                  Attribute("bInterfaceSubClass", Format("%02x", d[6])) +
                  Attribute("bInterfaceProtocol", Format("%02x", d[7])) +
                  Attribute("modalias", Format("usb:v%04Xp%04Xd%04Xdc%02Xdsc%02Xdp%02Xic%02Xisc%"
                                               "02Xip%02Xin%02X",
                                               vendor, product, release, b[4], b[5], b[6], d[5],
                                               d[6], d[7], d[2])) +
                  Attribute("authorized", "1") + Attribute("supports_autosuspend", "1");
    } else if (d[1] == EndpointType && d[0] >= 7 && !interface.empty()) {
      // Endpoints follow their interface in the descriptors, so this one belongs to the block
      // begun last. The minimum length of 7 covers e[6], the last byte that Endpoint reads.
      interface += Endpoint(d, highSpeed);
    }
  }
  // The last interface has no successor to move it into text, so it is added here.
  return text + interface;
}

TDevice RootHub(int ports) {
  // BusNum and DevNum keep their default of 1, which the node 001/001 below has to match.
  TDevice hub;
  hub.DevPath = "/devices/usb1";
  hub.Node = "/dev/bus/usb/001/001";
  hub.Ports = ports;
  hub.Speed = "480";
  hub.Manufacturer = "Velorn";
  hub.Product = "Emulated USB bus";
  // The configuration's total length, 0x19 = 25, is the sum 9 + 9 + 7 of its three descriptors and
  // must change with them.
  hub.Descriptors = {// device: USB 2.0 hub, 64-byte control packets, one configuration
                     0x12, 0x01, 0x00, 0x02, 0x09, 0x00, 0x00, 0x40, 0x6B, 0x1D, 0x02, 0x00, 0x00,
                     0x01, 0x01, 0x02, 0x00, 0x01,
                     // configuration 1: one interface, self-powered, able to wake the host
                     0x09, 0x02, 0x19, 0x00, 0x01, 0x01, 0x00, 0xE0, 0x00,
                     // interface 0: the hub, one endpoint
                     0x09, 0x04, 0x00, 0x00, 0x01, 0x09, 0x00, 0x00, 0x00,
                     // interrupt-in 0x81, the ports' status change, every 256 ms
                     0x07, 0x05, 0x81, 0x03, 0x04, 0x00, 0x0C};
  return hub;
}

}  // namespace UsbSysfs
