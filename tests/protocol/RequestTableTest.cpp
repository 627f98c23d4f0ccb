#include <gtest/gtest.h>

#include <stdexcept>

#include "G2RequestNames.h"
#include "G2RequestTable.h"

using namespace G2Requests;

namespace {

// Distinct values for every byte a row leaves to the sender, so that a title taking the wrong
// byte shows.
TByteBuffer GivenBytes(const TRequestRow& row) {
  TByteBuffer given;
  for (size_t i = 0; i < row.TailSize; ++i)
    if (row.Tail[i] == Given) given.push_back(static_cast<uint8_t>(5 + i));
  return given;
}

TEST(RequestTable, EveryRowIsNamedByItsOwnBytesWithItsTitle) {
  for (const TRequestRow& row : RequestTable) {
    SCOPED_TRACE(row.Title);
    TByteBuffer bytes = RequestBytes(row.Id, 2, 7, GivenBytes(row));
    if (row.Streams) bytes.insert(bytes.end(), {0x17, 0x00, 0x2A});
    EXPECT_EQ(MatchRequest(bytes.data(), bytes.size()), &row);
    EXPECT_EQ(RequestName(bytes.data(), bytes.size()), RequestTitle(row.Id, 2, 7, GivenBytes(row)));
    // The first byte without CommandFlag (as the link hands some requests to the framing) names
    // the same row.
    if (row.Target == TTarget::System || row.Target == TTarget::Slot) {
      bytes[0] = G2::AddressOf(bytes[0]);
      EXPECT_EQ(MatchRequest(bytes.data(), bytes.size()), &row);
    }
  }
}

TEST(RequestTable, BuildsTheBytesAndTitlesTheLogShows) {
  const struct {
    TRequest Id;
    uint8_t Slot, Version;
    TByteBuffer Given, Bytes;
    const char* Title;
  } cases[] = {
      {TRequest::Init, 0, 0, {}, {0x80}, "Init"},
      {TRequest::PatchVersion, 0, 0, {4}, {0x2C, 0x41, 0x35, 0x04}, "Get patch version, slot 4"},
      {TRequest::StopCommunication, 0, 0, {}, {0x2C, 0x41, 0x7D, 0x01}, "Stop communication"},
      {TRequest::Unknown5,
       3,
       9,
       {},
       {0x2B, 0x09, 0x71, 0x00},
       "Unknown 5, slot 3, patch_version 9"},
      {TRequest::ListPage, 0, 0, {1, 2, 3}, {0x2C, 0x41, 0x14, 1, 2, 3}, "List"},
      {TRequest::SelectSlot, 0, 0, {2}, {0x2C, 0x00, 0x09, 0x02}, "Select slot 2"},
      {TRequest::Upload, 1, 0, {0, 0, 0}, {0x29, 0x53, 0x37, 0, 0, 0}, "Upload, slot 1"},
      {TRequest::SetParam,
       1,
       4,
       {2, 3, 1, 64, 2},
       {0x39, 0x04, 0x40, 2, 3, 1, 64, 2},
       "Set patch param, slot 1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RequestBytes(c.Id, c.Slot, c.Version, c.Given), c.Bytes) << c.Title;
    EXPECT_EQ(RequestTitle(c.Id, c.Slot, c.Version, c.Given), c.Title);
  }
}

TEST(RequestTable, AMessageNoRowDescribesExactlyIsAnOtherMessage) {
  const TByteBuffer cases[] = {
      {0x2C, 0x41, 0x7D, 0x02},        // neither start nor stop
      {0x2C, 0x41, 0x14},              // a list page without its position
      {0x2C, 0x41, 0x02, 0x00},        // one byte too many
      {0x2C, 0x40, 0x02},              // a system request without the system's byte
      {0x2A, 0x07, 0x71, 0x02},        // neither Unknown 4 nor 5
      {0x29, 0x53, 0x37, 0, 0},        // an upload cut before its stream
      {0x2C, 0x41, 0x3E, 0x01, 0x01},  // perf mode with a wrong last byte
      {0x80, 0x00},
  };
  for (const TByteBuffer& bytes : cases) {
    EXPECT_EQ(MatchRequest(bytes.data(), bytes.size()), nullptr);
    EXPECT_EQ(RequestName(bytes.data(), bytes.size()), "Other message");
  }
}

TEST(RequestTable, RefusesToBuildWithTheWrongNumberOfGivenBytes) {
  EXPECT_THROW(RequestBytes(TRequest::SelectSlot, 0, 0, {}), std::logic_error);
  EXPECT_THROW(RequestBytes(TRequest::Unknown1, 0, 0, {1}), std::logic_error);
}

}  // namespace
