// Patch and performance transfers, and the live edits.
#include "LinkFixture.h"
#include "PatchCompare.h"
#include "PatchWriter.h"

using ::testing::ElementsAre;

namespace {

// Fixture for tests that move a patch or performance over an already opened link. SetUp encodes
// one known patch into Body and decodes it again into Expected, so a test queues Body as the
// device's reply or uploads it, then compares the slot with Expected.
class TransferTest : public LinkTest {
 protected:
  void SetUp() override {
    OpenG2();
    Source.Init();
    // These values differ from what an untouched slot holds (ActiveVariation 0, Value3 600), so a
    // test can tell a decoded slot from one left alone.
    Source.PatchDescription->ActiveVariation = 5;
    Source.PatchDescription->Value3 = 1234;
    Source.PatchNotes = {'n', 'o', 't', 'e'};
    // The wire carries the count of the variation list, whatever the field says.
    Source.PatchSettings->VariationCount =
        static_cast<uint8_t>(Source.PatchSettings->Variations.size());
    Body = EncodePatchBody(Source);
    // Expected comes from the encoded bytes, not from Source, so comparisons are against what the
    // wire can carry. The two assertions below stop the test early if the round trip lost the
    // marker values.
    Expected = Decoded(Body);
    ASSERT_EQ(Expected->PatchDescription->ActiveVariation, 5);
    ASSERT_EQ(Expected->PatchNotes, Source.PatchNotes);
    // The handlers only record their argument, so a test can check the order and number of events
    // as well as that none fired.
    Link->OnPatchUpdate = [this](TG2USBInterface*, int slot) { PatchEvents.push_back(slot); };
    Link->OnPerfSettingsUpdate = [this](TG2USBInterface*, bool mode) {
      PerfEvents.push_back(mode);
    };
    Link->OnVariationChange = [this](TG2USBInterface*, int v) { VariationEvents.push_back(v); };
  }

  // A download reply: 01 (08 + slot) version, then the body.
  void QueuePatchReply(uint8_t slot, uint8_t version, const TByteBuffer& body) {
    // For slot 2 and version 9 the reply starts 01 0A 09, followed by the body.
    QueueExtended(Fake, Joined({0x01, static_cast<uint8_t>(0x08 + slot), version}, body));
  }

  // A prepared upload stream: name (0-terminated when shorter than 16), then the body.
  static TMemoryStream UploadStream(const std::string& name, const TByteBuffer& body) {
    TMemoryStream stream;
    stream.Write(name.data(), static_cast<int64_t>(name.size()));
    // A 16-character name has no terminator, so the body then starts right at offset 16; "Lead"
    // puts it at offset 5.
    if (name.size() < 16) stream.WriteByte(0);
    stream.Write(body.data(), static_cast<int64_t>(body.size()));
    stream.WriteByte(0xAA);  // the two bytes the decode stops short of
    stream.WriteByte(0xBB);
    return stream;
  }

  TPatch Source;
  TByteBuffer Body;
  std::unique_ptr<TPatch> Expected;
  std::vector<int> PatchEvents;
  std::vector<bool> PerfEvents;
  std::vector<int> VariationEvents;
};

}  // namespace

TEST_F(TransferTest, DownloadDecodesIntoTheSlotAndFires) {
  QueuePatchReply(2, 9, Body);
  EXPECT_GT(Link->DownloadPatch(2, 9), 0);
  std::string difference;
  EXPECT_TRUE(SamePatch(*Link->Patches[2], *Expected, &difference)) << difference;
  EXPECT_THAT(PatchEvents, ElementsAre(2));
  // Body carries variation 5, so 0 here shows that the neighbouring slot was not written.
  EXPECT_EQ(Link->Patches[1]->PatchDescription->ActiveVariation, 0);
}

TEST_F(TransferTest, DownloadHeaderMismatchesChangeNothing) {
  Link->Patches[2]->PatchNotes = {'k', 'e', 'p', 't'};
  const TByteBuffer kept = Link->Patches[2]->PatchNotes;
  // Wrong slot byte, wrong version, an embedded reply, a first chunk other than 0x21.
  QueuePatchReply(1, 9, Body);
  // The result reports the transfer, not whether the reply was accepted: a reply for the wrong
  // slot still gives a positive count.
  EXPECT_GT(Link->DownloadPatch(2, 9), 0);
  QueuePatchReply(2, 8, Body);
  EXPECT_GT(Link->DownloadPatch(2, 9), 0);
  // Header 01 0A 09 and chunk 0x21 are what slot 2 and version 9 call for, so the embedded form
  // alone is the reason for refusal. 16 is the size of the interrupt packet.
  Fake.QueueInterrupt(G2::EmbeddedPacket({0x01, 0x0A, 0x09, 0x21, 0x00, 0x0F}));
  EXPECT_EQ(Link->DownloadPatch(2, 9), 16);
  TByteBuffer notFirst = Body;
  notFirst[0] = 0x4A;
  QueuePatchReply(2, 9, notFirst);
  EXPECT_GT(Link->DownloadPatch(2, 9), 0);
  // A reply too short for its header.
  QueueExtended(Fake, {0x01});
  // One content byte plus the two CRC bytes makes 3.
  EXPECT_EQ(Link->DownloadPatch(2, 9), 3);
  EXPECT_EQ(Link->Patches[2]->PatchNotes, kept);
  EXPECT_TRUE(PatchEvents.empty());
  EXPECT_EQ(CountLines("ERROR : Invalid slot 2."), 0);
}

TEST_F(TransferTest, DownloadThatFailsReturnsItsResult) {
  // No reply is queued, so the read runs into its timeout.
  EXPECT_EQ(Link->DownloadPatch(0, 1), UsbTimeoutResult);
  EXPECT_TRUE(PatchEvents.empty());
}

TEST_F(TransferTest, DecodeErrorsPassThroughAndKeepWhatWasRead) {
  // The extra chunk follows a complete body, so the good chunks are already in the slot when the
  // error is raised.
  const TByteBuffer broken = Joined(Body, {0x41, 0x00, 0x00, 0x00});
  QueuePatchReply(0, 1, broken);
  try {
    Link->DownloadPatch(0, 1);
    ADD_FAILURE() << "no decode error";
  } catch (const EG2Error& e) {
    EXPECT_STREQ(e.what(), "Error parsing patch data.");
  }
  EXPECT_EQ(Link->Patches[0]->PatchDescription->ActiveVariation, 5);  // decoded before the error
  EXPECT_TRUE(PatchEvents.empty());
  // A reply cut inside the description: the bit reader runs out.
  QueuePatchReply(0, 1, TByteBuffer(Body.begin(), Body.begin() + 8));
  try {
    Link->DownloadPatch(0, 1);
    ADD_FAILURE() << "no decode error";
  } catch (const EG2Error& e) {
    EXPECT_STREQ(e.what(), "Read error.");
  }
}

TEST_F(TransferTest, PerformanceSettingsAreDecodedOnAMatchingHeader) {
  TPerformanceSettings performance;
  performance.Init();
  performance.PerformanceName = "Live set";
  performance.PerfValue3 = 42;
  performance.Slots[1]->PatchName = "Pad";
  // The third byte, 0x11, has to equal the version passed to GetPerformanceSettings; the next test
  // sends 0x12 and the record is not decoded.
  QueueExtended(Fake, Joined({0x01, 0x0C, 0x11}, EncodePerformanceRecord(performance)));
  EXPECT_GT(Link->GetPerformanceSettings(0x11), 0);
  std::string difference;
  EXPECT_TRUE(SamePerformance(*Link->PerformanceSettings, performance, &difference)) << difference;
  EXPECT_THAT(PerfEvents, ElementsAre(true));
}

TEST_F(TransferTest, PerformanceHeaderMismatchStillFires) {
  QueueExtended(Fake, {0x01, 0x0C, 0x12, 'X', 'Y', 0});
  EXPECT_GT(Link->GetPerformanceSettings(0x11), 0);
  EXPECT_EQ(Link->PerformanceSettings->PerformanceName, "");
  EXPECT_THAT(PerfEvents, ElementsAre(true));
  // A failed exchange: no event.
  EXPECT_EQ(Link->GetPerformanceSettings(0x11), UsbTimeoutResult);
  // The one event counted is from the mismatched reply above; the timeout added none.
  EXPECT_EQ(PerfEvents.size(), 1u);
}

TEST_F(TransferTest, UploadSendsNameAndBodyAndDecodesOnAcknowledgement) {
  TMemoryStream stream = UploadStream("Lead", Body);
  // The acknowledgement names the slot the same way as a download reply: 08 + 1 = 09 here, 0B for
  // slot 3.
  Fake.QueueInterrupt(G2::EmbeddedPacket({0x01, 0x09, 0x40, 0x36}));
  EXPECT_EQ(Link->UploadPatch(1, stream), 16);
  ASSERT_EQ(Fake.Writes.size(), 1u);
  const TByteBuffer content = FrameContent(Fake.Writes[0]);
  // 01, then the payload with its first byte's request bit set: 29 53 37 00 00 00 + stream.
  ASSERT_EQ(content.size(), 1 + 6 + static_cast<size_t>(stream.GetSize()));
  // 0x29 is 0x20 together with 08 + slot 1.
  EXPECT_EQ(TByteBuffer(content.begin(), content.begin() + 7),
            (TByteBuffer{0x01, 0x29, 0x53, 0x37, 0x00, 0x00, 0x00}));
  // The whole stream goes out, including the two trailing bytes that the decode leaves unread.
  EXPECT_EQ(TByteBuffer(content.begin() + 7, content.end()), stream.Buffer());
  // The name at the front of the stream goes to the performance's slot entry, not into the patch.
  EXPECT_EQ(Link->PerformanceSettings->Slots[1]->PatchName, "Lead");
  std::string difference;
  EXPECT_TRUE(SamePatch(*Link->Patches[1], *Expected, &difference)) << difference;
  EXPECT_TRUE(PatchEvents.empty());  // the upload fires nothing
}

TEST_F(TransferTest, UploadWithASixteenCharacterName) {
  TMemoryStream stream = UploadStream("ABCDEFGHIJKLMNOP", Body);
  Fake.QueueInterrupt(G2::EmbeddedPacket({0x01, 0x0B, 0x40, 0x36}));
  EXPECT_EQ(Link->UploadPatch(3, stream), 16);
  EXPECT_EQ(Link->PerformanceSettings->Slots[3]->PatchName, "ABCDEFGHIJKLMNOP");
  // 1234 can only be read if the body was taken from right after the sixteenth character; a
  // skipped byte would shift every chunk.
  EXPECT_EQ(Link->Patches[3]->PatchDescription->Value3, 1234);
}

TEST_F(TransferTest, UploadWithAWrongAcknowledgementDecodesNothing) {
  TMemoryStream stream = UploadStream("Lead", Body);
  // Only the third byte differs from the accepted 01 09 40 36, and that is enough for -1.
  Fake.QueueInterrupt(G2::EmbeddedPacket({0x01, 0x09, 0x41, 0x36}));
  EXPECT_EQ(Link->UploadPatch(1, stream), -1);
  Fake.QueueInterrupt(G2::EmbeddedPacket({0x01, 0x09, 0x40}));  // byte 4 is a CRC byte
  QueueExtended(Fake, {0x01});                                  // too short to hold it
  // The two queued replies are used up one per upload, in order: first the embedded one, then the
  // short extended one.
  EXPECT_EQ(Link->UploadPatch(1, stream), -1);
  EXPECT_EQ(Link->UploadPatch(1, stream), -1);
  EXPECT_EQ(Link->PerformanceSettings->Slots[1]->PatchName, "");
  EXPECT_EQ(Link->Patches[1]->PatchDescription->Value3, 600);
  // With the queue empty the upload times out, and that result is passed on instead of the -1 for
  // a wrong acknowledgement.
  EXPECT_EQ(Link->UploadPatch(1, stream), UsbTimeoutResult);
}

TEST_F(TransferTest, SlotsOutsideZeroToThreeAreRefusedWithoutSending) {
  TMemoryStream stream = UploadStream("Lead", Body);
  EXPECT_EQ(Link->DownloadPatch(4, 1), 0);
  EXPECT_EQ(Link->UploadPatch(-1, stream), 0);
  EXPECT_EQ(Link->UploadPatch(7, stream), 0);
  EXPECT_EQ(Link->SelectVariation(4, 1), 0);
  EXPECT_TRUE(Fake.Calls.empty());
  EXPECT_THAT(Titles(Log.Lines), ElementsAre("Download, slot 4, patch_version 1", "Upload, slot -1",
                                             "Upload, slot 7"));
  std::vector<std::string> errors;
  for (const std::string& line : Log.Lines)
    if (line.rfind("ERROR", 0) == 0) errors.push_back(line);
  EXPECT_THAT(errors, ElementsAre("ERROR : Invalid slot 4.", "ERROR : Invalid slot -1.",
                                  "ERROR : Invalid slot 7.", "ERROR : Invalid slot 4."));
  // The three titled calls write four lines each, error included, and SelectVariation writes its
  // error without a title: 13 lines.
  EXPECT_EQ(Log.Lines.size(), 3u * 4u + 1u);  // each error right after its title
}

// ---- Live edits ----

TEST_F(TransferTest, SelectVariationSetsTheActiveVariationOnAMatchingAcknowledgement) {
  // The replies must be queued in this order: SelectVariation first asks for the slot's patch
  // version, and the last byte here, 05, is the answer.
  Fake.QueueInterrupt(G2::EmbeddedPacket({0x01, 0x0C, 0x41, 0x36, 0x01, 0x05}));
  Fake.QueueInterrupt(G2::EmbeddedPacket({0x01, 0x09, 0x05}));
  const int32_t r = Link->SelectVariation(1, 3);
  EXPECT_EQ(r, 16);
  // The second message carries the version just read, 05, and ends with the chosen variation, 03.
  EXPECT_THAT(SentContents(),
              ElementsAre(Wire({0x0C, 0x41, 0x35, 0x01}), Wire({0x09, 0x05, 0x6A, 0x03})));
  EXPECT_EQ(Link->Patches[1]->PatchDescription->ActiveVariation, 3);
  EXPECT_THAT(VariationEvents, ElementsAre(3));
  EXPECT_EQ(Titles(Log.Lines).size(), 1u);
}

TEST_F(TransferTest, SelectVariationWithAWrongOrMissingAcknowledgement) {
  Fake.QueueInterrupt(G2::EmbeddedPacket({0x01, 0x0C, 0x41, 0x36, 0x01, 0x05}));
  // 06 in place of 05 makes the acknowledgement wrong, yet the call still returns the 16 bytes it
  // read.
  Fake.QueueInterrupt(G2::EmbeddedPacket({0x01, 0x09, 0x06}));
  EXPECT_EQ(Link->SelectVariation(1, 3), 16);
  // The variation message gets no answer: the version query's result still comes back.
  Fake.QueueInterrupt(G2::EmbeddedPacket({0x01, 0x0C, 0x41, 0x36, 0x01, 0x05}));
  EXPECT_EQ(Link->SelectVariation(1, 3), 16);
  EXPECT_EQ(Link->Patches[1]->PatchDescription->ActiveVariation, 0);
  EXPECT_TRUE(VariationEvents.empty());
}

TEST_F(TransferTest, SelectVariationStopsWithoutAVersion) {
  // Four content bytes and the CRC: the reply ends before the sixth content byte, where the
  // version would be.
  QueueExtended(Fake, {0x01, 0x0C, 0x41, 0x36});  // 6 bytes
  EXPECT_EQ(Link->SelectVariation(0, 2), 6);
  EXPECT_EQ(Fake.Writes.size(), 1u);
  EXPECT_EQ(Link->SelectVariation(0, 2), UsbTimeoutResult);  // failed query
  // One version query per call and no variation message after either.
  EXPECT_EQ(Fake.Writes.size(), 2u);
}

TEST_F(TransferTest, SetPatchParamSendsWithoutReadingAReply) {
  Fake.QueueInterrupt(G2::EmbeddedPacket({0x01, 0x0C, 0x41, 0x36, 0x00, 0x05}));
  // 13 is the size of the frame written, not of a reply: a two-byte length, 01, the eight message
  // bytes and a two-byte CRC.
  EXPECT_EQ(Link->SetPatchParam(0, 2, 2, 0, 100, 2), 13);
  // Slot 0 sits in the low bits of 0x38, 05 is the version from the reply, and 0x64 is the value
  // 100.
  EXPECT_THAT(SentContents(), ElementsAre(Wire({0x0C, 0x41, 0x35, 0x00}),
                                          Wire({0x38, 0x05, 0x40, 0x02, 0x02, 0x00, 0x64, 0x02})));
  // The single read fetched the version; a read after the parameter message would find nothing
  // queued and wait for its timeout.
  EXPECT_EQ(Fake.CountCalls("usb_interrupt_read"), 1);
  // A version reply of 6 bytes: nothing more is sent.
  QueueExtended(Fake, {0x01, 0x0C, 0x41, 0x36});
  EXPECT_EQ(Link->SetPatchParam(0, 2, 7, 7, 1, 0), 6);
  EXPECT_EQ(Fake.Writes.size(), 3u);
}

TEST_F(TransferTest, SetPerfModeAndTheTestNote) {
  // A bare 01 is enough, as the content of these replies does not affect the result.
  Fake.QueueInterrupt(G2::EmbeddedPacket({0x01}));
  EXPECT_EQ(Link->SetPerfMode(1), 16);
  Link->TestNoteDelayMs = 0;
  Fake.QueueInterrupt(G2::EmbeddedPacket({0x01}));
  Fake.QueueInterrupt(G2::EmbeddedPacket({0x01, 0x02, 0x03}));
  EXPECT_EQ(Link->PlayTestNote(), 16);
  // The two note messages differ in one byte: 00 strikes the note and 01 releases it.
  EXPECT_THAT(SentContents(), ElementsAre(Wire({0x2C, 0x41, 0x3E, 0x01, 0x00}),
                                          Wire({0x2C, 0x41, 0x56, 0x00, 0x20}),
                                          Wire({0x2C, 0x41, 0x56, 0x01, 0x20})));
  EXPECT_TRUE(Titles(Log.Lines).empty());
  // The first note message fails: nothing more.
  EXPECT_EQ(Link->PlayTestNote(), UsbTimeoutResult);
  // Three writes from before plus the failed strike; no release follows it.
  EXPECT_EQ(Fake.Writes.size(), 4u);
}

// Uses LinkTest directly because TransferTest would open the device in SetUp; here the link is
// made but never opened.
TEST_F(LinkTest, TestNoteOnAClosedDeviceLogsOnceAndDoesNotWait) {
  Fake.AddG2();
  MakeLink();
  Link->TestNoteDelayMs = 60000;  // would hang the test if it waited
  EXPECT_EQ(Link->PlayTestNote(), 0);
  // A single error line shows that the release was not tried after the strike failed.
  EXPECT_THAT(Log.Lines, ElementsAre("ERROR : USB not active."));
}

TEST_F(TransferTest, DownloadKeepsTheBodyAsSentWithVersionAndName) {
  // The patch reply holds no name, so the kept copy takes it from the performance's slot entry,
  // which must be set before the download.
  Link->PerformanceSettings->Slots[2]->PatchName = "Sub Bass";
  QueuePatchReply(2, 9, Body);
  ASSERT_GT(Link->DownloadPatch(2, 9), 0);
  EXPECT_EQ(Link->DownloadedPatches[2].Body, Body);  // chunk header on, the CRC left out
  EXPECT_EQ(Link->DownloadedPatches[2].Version, 9);
  EXPECT_EQ(Link->DownloadedPatches[2].Name, "Sub Bass");
  EXPECT_TRUE(Link->DownloadedPatches[1].Body.empty());

  // A reply for another slot, or one that does not decode, leaves the kept body alone.
  QueuePatchReply(1, 9, Body);
  Link->DownloadPatch(2, 9);
  TByteBuffer notFirst = Body;
  notFirst[0] = 0x4A;
  QueuePatchReply(2, 9, notFirst);
  Link->DownloadPatch(2, 9);
  EXPECT_EQ(Link->DownloadedPatches[2].Body, Body);

  // Nor does one whose CRC failed, although its decode is shown.
  TByteBuffer other = Body;
  // The flipped bit makes this body differ from the kept one, so the last check would fail if it
  // had been stored.
  other.back() ^= 0x01;
  const TByteBuffer damaged =
      G2::ExtendedMessage(Joined({0x01, 0x0A, 9}, other), /*badCrc=*/true);
  // Queued by hand because the message needs a bad CRC: the interrupt announces the size, then the
  // bulk read delivers that many bytes.
  Fake.QueueInterrupt(G2::Announcement(static_cast<uint16_t>(damaged.size())));
  Fake.QueueBulk(damaged);
  Link->DownloadPatch(2, 9);
  EXPECT_EQ(Link->DownloadedPatches[2].Body, Body);
}
