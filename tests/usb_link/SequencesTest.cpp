// The start-up sequences and the patch listing, against a scripted G2.
#include "LinkFixture.h"
#include "PatchCompare.h"
#include "PatchWriter.h"
#include "ScriptedG2.h"

using ::testing::ElementsAre;

namespace {

// Requests on the wire, each as its content between length and CRC.
TByteBuffer W(const TByteBuffer& payload) { return Wire(payload); }

// The ten requests of one slot's start-up.
std::vector<TByteBuffer> SlotRequests(uint8_t slot, uint8_t v) {
  // The 0x20 bit is already set in 0x28, so the flag that Wire() adds changes nothing: slot 2
  // stays 0x2A.
  const uint8_t a = static_cast<uint8_t>(0x28 + slot);
  // The order matters, as the tests compare whole sequences. The slot is selected and its version
  // asked for first, because the eight requests after that carry v, the version from that reply.
  return {W({0x0C, 0x00, 0x09, slot}),
          W({0x0C, 0x41, 0x35, slot}),
          W({a, v, 0x3C}),
          W({a, v, 0x28}),
          W({a, v, 0x68}),
          W({a, v, 0x6E}),
          W({a, v, 0x71, 0x01}),
          W({a, v, 0x71, 0x00}),
          W({a, v, 0x70}),
          W({a, v, 0x2E})};
}

// A link opened on a scripted G2 that serves four distinguishable patches and a performance.
// Sources and Performance hold what the link should have decoded after a start-up.
class SequenceTest : public LinkTest {
 protected:
  void SetUp() override {
    OpenG2();
    for (uint8_t slot = 0; slot < 4; ++slot) {
      Sources[slot] = std::make_unique<TPatch>();
      Sources[slot]->Init();
      // Variations 1 to 4 tell the slots apart, and none of them is 0, the value an undecoded
      // patch shows in the failing-slot test.
      Sources[slot]->PatchDescription->ActiveVariation = static_cast<uint8_t>(slot + 1);
      Sources[slot]->PatchNotes = TByteBuffer(10 + slot, static_cast<uint8_t>('a' + slot));
      G2.PatchBodies[slot] = EncodePatchBody(*Sources[slot]);
      // The source is replaced by what its own body decodes to, so this has to come after the
      // encoding.
      Sources[slot] = Decoded(G2.PatchBodies[slot]);
    }
    Performance.Init();
    Performance.PerformanceName = "Perf";
    Performance.Slots[2]->PatchName = "Strings";
    G2.PerformanceRecord = EncodePerformanceRecord(Performance);
  }

  // Fake belongs to the base class, so it is built before this member and destroyed after it, and
  // the reference given here stays valid.
  TScriptedG2 G2{Fake};
  std::array<std::unique_ptr<TPatch>, 4> Sources;
  TPerformanceSettings Performance;
};

}  // namespace

TEST_F(LinkTest, InitG2OnAClosedDeviceStillListsAndReturnsZero) {
  Fake.AddG2();
  MakeLink();
  // Init fails first, so no "Stop communication" title follows, yet the listing is still tried and
  // logs its own error.
  EXPECT_EQ(Link->InitG2(), 0);
  EXPECT_THAT(Log.Lines,
              ElementsAre("", "=======", "Init G2", "", "====", "Init", "ERROR : USB not active.",
                          "", "====", "List", "ERROR : USB not active."));
}

TEST_F(SequenceTest, FullStartUpSendsEveryRequestInOrderAndDecodesEverything) {
  std::vector<int> fired;
  // Both callbacks have to be set before InitG2, since they fire while it runs.
  Link->OnPatchUpdate = [&](TG2USBInterface* sender, int slot) {
    EXPECT_EQ(sender, Link.get());
    fired.push_back(slot);
  };
  bool perfFired = false;
  // The flag takes the callback's argument, so it ends up true only if the callback came and
  // reported performance mode.
  Link->OnPerfSettingsUpdate = [&](TG2USBInterface*, bool perfMode) { perfFired = perfMode; };

  EXPECT_GT(Link->InitG2(), 0);

  // The 7 is the version the scripted G2 reports for slot 4, the performance; both later requests
  // must carry it.
  std::vector<TByteBuffer> expected{W({0x80}),
                                    W({0x2C, 0x41, 0x7D, 0x01}),
                                    W({0x0C, 0x41, 0x35, 0x04}),
                                    W({0x0C, 0x41, 0x02}),
                                    W({0x0C, 0x41, 0x81}),
                                    W({0x0C, 7, 0x10}),
                                    W({0x0C, 7, 0x59})};
  for (uint8_t slot = 0; slot < 4; ++slot) {
    const auto requests = SlotRequests(slot, G2.Versions[slot]);
    expected.insert(expected.end(), requests.begin(), requests.end());
  }
  // The listing comes last and starts from mode, bank and patch 0, which makes 7 + 4 * 10 + 1 = 48
  // requests.
  expected.push_back(W({0x0C, 0x41, 0x14, 0, 0, 0}));
  EXPECT_EQ(G2.Received, expected);

  std::string difference;
  for (int slot = 0; slot < 4; ++slot)
    EXPECT_TRUE(SamePatch(*Link->Patches[slot], *Sources[slot], &difference)) << difference;
  EXPECT_TRUE(SamePerformance(*Link->PerformanceSettings, Performance, &difference)) << difference;
  EXPECT_THAT(fired, ElementsAre(0, 1, 2, 3));
  EXPECT_TRUE(perfFired);

  const auto titles = Titles(Log.Lines);
  ASSERT_GE(titles.size(), 9u);
  EXPECT_THAT(std::vector<std::string>(titles.begin(), titles.begin() + 9),
              ElementsAre("Init G2", "Init", "Stop communication", "Get patch version, slot 4",
                          "Syntch settings", "Unknown 1", "Init mode",
                          "Performance, settings patch_version 7", "Unknown 2, patch_version 7"));
  EXPECT_EQ(titles[9], "Init slot 0");
  EXPECT_EQ(titles.back(), "List");
  EXPECT_EQ(CountLines("ERROR : USB not active."), 0);
}

TEST_F(SequenceTest, AFailedVersionQueryStopsInitG2ButNotItsListing) {
  // The predicate sees the content as sent, so the payload has to pass through W() to match.
  G2.FailWhen = [](const TByteBuffer& c) { return c == W({0x0C, 0x41, 0x35, 0x04}); };
  // The result is positive although the version query got no reply, so it does not prove that the
  // start-up completed.
  EXPECT_GT(Link->InitG2(), 0);
  EXPECT_THAT(G2.Received,
              ElementsAre(W({0x80}), W({0x2C, 0x41, 0x7D, 0x01}), W({0x0C, 0x41, 0x35, 0x04}),
                          W({0x0C, 0x41, 0x14, 0, 0, 0})));
}

TEST_F(SequenceTest, AFailingSlotEndsInitModeWithItsResult) {
  G2.FailWhen = [](const TByteBuffer& c) { return c == W({0x0C, 0x00, 0x09, 0x02}); };
  EXPECT_EQ(Link->InitMode(7), UsbTimeoutResult);
  // Two performance requests, ten each for slots 0 and 1, then the unanswered select of slot 2.
  // Slot 3 is not tried, and what was decoded earlier stays in place.
  std::vector<TByteBuffer> expected{W({0x0C, 7, 0x10}), W({0x0C, 7, 0x59})};
  for (uint8_t slot = 0; slot < 2; ++slot) {
    const auto requests = SlotRequests(slot, G2.Versions[slot]);
    expected.insert(expected.end(), requests.begin(), requests.end());
  }
  expected.push_back(W({0x0C, 0x00, 0x09, 0x02}));
  EXPECT_EQ(G2.Received, expected);
  EXPECT_EQ(Link->Patches[1]->PatchDescription->ActiveVariation, 2);
  EXPECT_EQ(Link->Patches[2]->PatchDescription->ActiveVariation, 0);  // untouched
}

TEST_F(SequenceTest, InitSlotReturnsItsLastStepsResult) {
  EXPECT_EQ(Link->InitSlot(3), 16);
  // The scripted G2 reports version 6 for slot 3, and the eight requests after the query repeat
  // it.
  EXPECT_EQ(G2.Received, SlotRequests(3, 6));
  EXPECT_EQ(Titles(Log.Lines).front(), "Init slot 3");
}

TEST_F(LinkTest, AVersionReplyWithoutAVersionSendsVersionZero) {
  OpenG2();
  Fake.QueueInterrupt(G2::EmbeddedPacket({0x01}));  // select slot
  QueueExtended(Fake, {0x01, 0x0C, 0x41, 0x36});    // 6 bytes: no version in it
  // With the two replies above this makes ten, one per request. The download also gets a packet
  // without a patch, and the sequence still goes on.
  for (int i = 0; i < 8; ++i) Fake.QueueInterrupt(G2::EmbeddedPacket({0x01}));
  EXPECT_EQ(Link->InitSlot(1), 16);
  const auto sent = SentContents();
  ASSERT_EQ(sent.size(), 10u);
  EXPECT_EQ(sent, SlotRequests(1, 0));
}

TEST_F(SequenceTest, ADecodeErrorEndsEverySequenceAndSkipsTheListing) {
  // The extra bytes follow a valid body, so slot 0 decodes normally and only slot 1 raises the
  // error.
  G2.PatchBodies[1] = Joined(G2.PatchBodies[1], {0x41, 0x00, 0x01, 0x00, 0x00, 0x00});
  try {
    Link->InitG2();
    ADD_FAILURE() << "the decode error did not come through";
  } catch (const EG2Error& e) {
    EXPECT_STREQ(e.what(), "Error parsing patch data.");
  }
  // The last request is slot 1's download with version 4. An exception passes through InitSlot,
  // InitMode and InitG2, whereas a failed exchange would still be followed by the listing.
  EXPECT_EQ(G2.Received.back(), W({0x29, 4, 0x3C}));
}

// ---- Listing ----

TEST_F(LinkTest, ListingStopsAtAShortOrEmbeddedFirstReply) {
  OpenG2();
  TStringList lines;
  QueueExtended(Fake, TByteBuffer(11, 0x01));  // 13 bytes in all
  // 11 message bytes and 2 CRC bytes make 13, one less than a page without entries (12 header
  // bytes and the CRC).
  EXPECT_EQ(Link->ListPatches(lines), 13);
  Fake.QueueInterrupt(G2::EmbeddedPacket({0x01, 0x0C, 'A', 'B', 0, 0, 'C', 'D', 0, 0, 0, 0, 0}));
  // These 16 bytes would be long enough for a page, so it is the embedded form that ends the
  // listing without a line.
  EXPECT_EQ(Link->ListPatches(lines), 16);
  EXPECT_TRUE(lines.Lines.empty());
  EXPECT_EQ(Fake.Writes.size(), 2u);
  EXPECT_EQ(CountLines("List"), 2);
}

TEST_F(SequenceTest, ListingWalksPageAfterPageWithTheCounters) {
  // After C the position is mode 1, bank 2, patch 1, which the second request carries. The second
  // page sets patch 255 and D moves it to 256, whose low byte 0 goes into the third request.
  G2.ListPages = {{'A', 0, 0, 'B', 0, 0, 4, 0, 3, 2, 0, 'C', 0, 0},
                  {2, 0xFF, 0, 0, 'D', 0, 0},
                  {4, 0, 'E', 0, 0}};
  TStringList lines;
  EXPECT_GT(Link->ListPatches(lines), 0);
  EXPECT_THAT(lines.Lines, ElementsAre("Mode:0 Bank: 0 Patch: 0 A", "Mode:0 Bank: 0 Patch: 1 B",
                                       "Mode:1 Bank: 2 Patch: 0 C", "Mode:1 Bank: 2 Patch: 255 D",
                                       "Mode:2 Bank: 0 Patch: 0 E"));
  // Each request carries the counters the previous page left, cut to their low byte.
  EXPECT_THAT(G2.Received,
              ElementsAre(W({0x0C, 0x41, 0x14, 0, 0, 0}), W({0x0C, 0x41, 0x14, 1, 2, 1}),
                          W({0x0C, 0x41, 0x14, 1, 2, 0})));
  EXPECT_EQ(CountLines("List"), 1);
}

TEST_F(SequenceTest, ListingEndsWhenThePageCarriesTheModePastTwo) {
  G2.ListPages = {{4, 0, 4, 0, 4, 0, 'Z', 0, 0}};
  TStringList lines;
  EXPECT_GT(Link->ListPatches(lines), 0);
  // Three mode controls lead to mode 3. The page is still walked to its end, so Z is listed before
  // the listing stops without another request.
  EXPECT_THAT(lines.Lines, ElementsAre("Mode:3 Bank: 0 Patch: 0 Z"));
  EXPECT_EQ(G2.Received.size(), 1u);
}

TEST_F(SequenceTest, AFailedPageEndsTheListingAndKeepsItsLines) {
  // After A the mode control moves to mode 1, bank 0, patch 0, so the second request is the one
  // made to fail. Its result replaces the positive one of the first page.
  G2.ListPages = {{'A', 0, 0, 4, 0}};
  G2.FailWhen = [](const TByteBuffer& c) { return c == W({0x0C, 0x41, 0x14, 1, 0, 0}); };
  TStringList lines;
  EXPECT_EQ(Link->ListPatches(lines), UsbTimeoutResult);
  EXPECT_THAT(lines.Lines, ElementsAre("Mode:0 Bank: 0 Patch: 0 A"));
}

TEST_F(SequenceTest, OutcomeOfASequenceTellsWhatItDecoded) {
  // InitMode is called directly, so the version that InitG2 would have asked for is passed in.
  const TG2Outcome outcome = Link->Run([&] { return Link->InitMode(G2.Versions[4]); });
  EXPECT_GT(outcome.Result, 0);
  EXPECT_TRUE(outcome.PerformanceDecoded);
  EXPECT_EQ(outcome.PatchDecoded, (std::array<bool, 4>{true, true, true, true}));
  EXPECT_TRUE(outcome.PatchName);
  EXPECT_TRUE(outcome.Error.empty()) << outcome.Error;

  // A download that gets no reply decodes nothing, and says so.
  G2.FailWhen = [](const TByteBuffer&) { return true; };
  const TG2Outcome silent = Link->Run([&] { return Link->DownloadPatch(1, G2.Versions[1]); });
  EXPECT_EQ(silent.Result, UsbTimeoutResult);
  // The flags set by the first Run do not carry over: each of these two calls returns an outcome
  // of its own.
  EXPECT_EQ(silent.PatchDecoded, (std::array<bool, 4>{}));
}
