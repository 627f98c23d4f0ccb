// A TG2USBInterface on the libusb test double, with a log, and helpers to read what went out.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "FakeLibUsb.h"
#include "G2_LinkRules.h"
#include "G2_USB.h"
#include "PatchDecode.h"

// The content of a frame between its length field and its CRC, after checking both.
inline TByteBuffer FrameContent(const TByteBuffer& frame) {
  EXPECT_GE(frame.size(), 4u);
  if (frame.size() < 4) return {};
  EXPECT_EQ((frame[0] << 8) | frame[1], static_cast<int>(frame.size())) << "length field";
  const size_t end = frame.size() - 2;
  EXPECT_EQ(G2::Crc16(frame.data() + 2, end - 2), G2::CrcAt(frame.data() + end)) << "frame CRC";
  return TByteBuffer(frame.begin() + 2, frame.begin() + static_cast<std::ptrdiff_t>(end));
}

// What a payload looks like on the wire between length and CRC.
inline TByteBuffer Wire(const TByteBuffer& payload) {
  if (payload[0] == G2::CommandInit) return payload;
  TByteBuffer content{G2::FrameLead, static_cast<uint8_t>(payload[0] | G2::CommandFlag)};
  content.insert(content.end(), payload.begin() + 1, payload.end());
  return content;
}

// What a body decodes to on its own: the patch the link must end up with. The encoder writes
// some counts from its lists, so this is the fair thing to compare with.
inline std::unique_ptr<TPatch> Decoded(const TByteBuffer& body) {
  TMemoryStream stream(body);
  stream.SetPosition(stream.GetSize());
  stream.WriteByte(0);  // the two bytes a decode stops short of
  stream.WriteByte(0);
  stream.SetPosition(0);
  auto patch = std::make_unique<TPatch>();
  DecodePatchBody(stream, *patch);
  return patch;
}

// The titles of the log (level 1), in order.
inline std::vector<std::string> Titles(const std::vector<std::string>& lines) {
  std::vector<std::string> titles;
  for (size_t i = 1; i + 1 < lines.size(); ++i)
    if (lines[i - 1].empty() && !lines[i].empty() &&
        lines[i].find_first_not_of('=') == std::string::npos)
      titles.push_back(lines[i + 1]);
  return titles;
}

class LinkTest : public ::testing::Test {
 protected:
  // The bus list is gathered at creation: add devices first.
  void MakeLink() {
    Link = std::make_unique<TG2USBInterface>(Fake);
    Link->LogLines = &Log;
  }
  // One G2, opened; the calls of creation and opening are forgotten.
  void OpenG2() {
    Fake.AddG2();
    MakeLink();
    Link->SetUSBActive(true);
    Fake.Calls.clear();
    Fake.Writes.clear();
  }
  // The frames written, each reduced to its content.
  std::vector<TByteBuffer> SentContents() const {
    std::vector<TByteBuffer> contents;
    for (const TByteBuffer& frame : Fake.Writes) contents.push_back(FrameContent(frame));
    return contents;
  }
  int CountLines(const std::string& line) const {
    return static_cast<int>(std::count(Log.Lines.begin(), Log.Lines.end(), line));
  }

  TFakeLibUsb Fake;
  TStringList Log;
  std::unique_ptr<TG2USBInterface> Link;
};
