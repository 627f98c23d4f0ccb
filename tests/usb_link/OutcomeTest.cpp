// What a request did comes back as a value: result, message, CRC verdict, first error, and what
// was decoded; none of it is read back from the log.
#include "G2_LogTexts.h"
#include "LinkFixture.h"

TEST_F(LinkTest, OutcomeCarriesTheMessageAndTheVersionItHolds) {
  OpenG2();
  uint8_t version = 0;
  Fake.QueueInterrupt(G2::EmbeddedPacket({0x01, 0x0C, 0x41, 0x36, 0x02, 0x2A}));
  TG2Outcome outcome = Link->Run([&] { return Link->GetPatchVersion(2, version); });
  EXPECT_EQ(outcome.Result, 16);
  EXPECT_EQ(outcome.Message.Kind, TG2Message::TKind::Embedded);
  EXPECT_EQ(outcome.Message.Crc, TG2Message::TCrc::Good);
  EXPECT_EQ(outcome.Version, std::optional<uint8_t>(0x2A));
  EXPECT_TRUE(outcome.Error.empty());
  EXPECT_TRUE(outcome.BadCrc.empty());

  // Six bytes carry no version, though the exchange went well; neither does a packet of
  // neither kind.
  QueueExtended(Fake, {0x01, 0x0C, 0x41, 0x36});
  outcome = Link->Run([&] { return Link->GetPatchVersion(0, version); });
  EXPECT_EQ(outcome.Result, 6);
  EXPECT_EQ(outcome.Message.Kind, TG2Message::TKind::Extended);
  EXPECT_EQ(outcome.Message.Count, 6);
  EXPECT_FALSE(outcome.Version);
  Fake.QueueInterrupt(TByteBuffer(16, 0x55));
  outcome = Link->Run([&] { return Link->GetPatchVersion(0, version); });
  EXPECT_EQ(outcome.Message.Kind, TG2Message::TKind::Neither);
  EXPECT_GT(outcome.Result, 0);
  EXPECT_FALSE(outcome.Version);
}

TEST_F(LinkTest, OutcomeNamesTheFirstErrorAndTheBadCrcWithNoLogAtAll) {
  OpenG2();
  Link->LogLines = nullptr;
  Fake.QueueInterrupt(G2::Announcement(5));
  Fake.QueueBulk(G2::ExtendedMessage({0x01, 0x0C, 0x7F}, true));
  TG2Outcome outcome = Link->Run([&] { return Link->SendInit(); });
  EXPECT_GT(outcome.Result, 0);
  EXPECT_EQ(outcome.Message.Crc, TG2Message::TCrc::Bad);
  EXPECT_EQ(outcome.BadCrc.rfind("Bad crc", 0), 0u) << outcome.BadCrc;
  EXPECT_EQ(outcome.Error, outcome.BadCrc);

  Link->SetUSBActive(false);
  outcome = Link->Run([&] { return Link->SendInit(); });
  EXPECT_EQ(outcome.Result, 0);
  EXPECT_EQ(outcome.Error, G2Text::UsbNotActive);
  EXPECT_EQ(outcome.Message.Kind, TG2Message::TKind::Nothing);
}
