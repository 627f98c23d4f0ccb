#include "CaptureTestSupport.h"

#include <gtest/gtest.h>
#include <pcap/pcap.h>
#include <pcap/usb.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "CaptureWriter.h"
#include "G2_USB.h"
#include "RecordingLibUsb.h"

namespace CaptureTest {

std::filesystem::path TempPath(const std::string& name) {
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  const auto folder = std::filesystem::temp_directory_path() /
                      ("velorn-capture-" + std::to_string(getpid())) / info->name();
  std::filesystem::create_directories(folder);
  return folder / name;
}

std::vector<std::string> RunSession(TLibUsb& library, TVirtualUsb& bus, int versionSlot,
                                    bool faults) {
  SetLibUsb(&library);
  TStringList log;
  {
    TG2USBInterface usb;
    usb.LogLines = &log;
    usb.TestNoteDelayMs = 0;
    usb.SetUSBActive(true);
    usb.InitG2();
    uint8_t version = 0;
    if (faults) bus.Device().Faults.MissingReplies = 1;
    usb.GetPatchVersion(4, version);
    if (faults) bus.Device().Faults.BadCrcReplies = 1;
    usb.GetPatchVersion(static_cast<uint8_t>(versionSlot), version);
    usb.SelectVariation(1, 2);
    usb.SetPatchParam(1, 2, 3, 1, 64, 2);
    usb.PlayTestNote();
  }
  SetLibUsb(nullptr);
  return log.Lines;
}

std::vector<std::string> RecordSession(const std::filesystem::path& path, bool faults) {
  TVirtualUsb bus;
  std::vector<std::string> log;
  {
    UsbCapture::TRecordingLibUsb recording(bus, path.string());
    log = RunSession(recording, bus, 2, faults);
  }
  return log;
}

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteRecords(const std::filesystem::path& path, int linkType,
                  const std::vector<UsbCapture::TUsbRecord>& records) {
  pcap_t* dead = pcap_open_dead(linkType, 0x40000);
  pcap_dumper_t* dumper = pcap_dump_open(dead, path.c_str());
  ASSERT_NE(dumper, nullptr);
  const size_t headerSize = linkType == UsbCapture::LinkTypeLegacy ? UsbCapture::HeaderSizeLegacy
                                                                   : UsbCapture::HeaderSizeMmapped;
  for (const auto& r : records) {
    const pcap_usb_header_mmapped header = UsbCapture::UsbHeader(r);
    std::vector<uint8_t> bytes(headerSize);
    std::memcpy(bytes.data(), &header, headerSize);
    bytes.insert(bytes.end(), r.Data.begin(), r.Data.end());
    pcap_pkthdr packet{};
    packet.caplen = packet.len = static_cast<bpf_u_int32>(bytes.size());
    pcap_dump(reinterpret_cast<u_char*>(dumper), &packet, bytes.data());
  }
  pcap_dump_close(dumper);
  pcap_close(dead);
}

}  // namespace CaptureTest
