// Verdicts on replies that the virtual G2 does not give: short and malformed version replies.
#include <gtest/gtest.h>

#include <functional>

#include "ActionTexts.h"
#include "ConsoleActions.h"
#include "FakeLibUsb.h"

namespace {

class ActionVerdictTest : public ::testing::Test {
 protected:
  void SetUp() override {
    G2.LogLines = &Log;
    G2.SetUSBActive(true);
  }
  TFakeLibUsb Fake;
  TStringList Log;
  // The link gathers the bus list when it is made: the G2 is on it first.
  TG2USBInterface G2{(Fake.AddG2(), Fake)};
  TConsoleActions Actions{G2, Log};
};

}  // namespace

TEST_F(ActionVerdictTest, AReplyWithoutAVersionFailsTheActionsThatNeedOne) {
  const TByteBuffer sixBytes = {0x01, 0x0C, 0x41, 0x36};  // framed: six bytes, no byte 6
  const TByteBuffer neither(16, 0x55);
  struct {
    const char* Name;
    bool Extended;  // sixBytes as an extended reply, else a packet of neither kind
    std::function<TActionResult(TConsoleActions&)> Run;
    const char* Reason;
    size_t Writes;  // frames sent: the version request alone when the action stopped there
  } cases[] = {
      {"version, six bytes", true, [](TConsoleActions& a) { return a.PatchVersion(0); },
       ActionTexts::NoVersion, 1},
      {"version, neither kind", false, [](TConsoleActions& a) { return a.PatchVersion(0); },
       ActionTexts::NoVersion, 1},
      {"param, six bytes", true,
       [](TConsoleActions& a) { return a.SetPatchParam(0, 2, 2, 3, 64, 0); },
       ActionTexts::NothingSent, 1},
      {"param, neither kind", false,
       [](TConsoleActions& a) { return a.SetPatchParam(0, 2, 2, 3, 64, 0); },
       ActionTexts::NothingSent, 1},
      {"variation, neither kind", false, [](TConsoleActions& a) { return a.SelectVariation(0, 3); },
       ActionTexts::NothingSent, 1},
  };
  for (const auto& c : cases) {
    Fake.Writes.clear();
    if (c.Extended)
      QueueExtended(Fake, sixBytes);
    else
      Fake.QueueInterrupt(neither);
    const TActionResult result = c.Run(Actions);
    EXPECT_EQ(result.Status, TActionResult::TStatus::Failed) << c.Name;
    EXPECT_EQ(result.Reason, c.Reason) << c.Name;
    EXPECT_EQ(Fake.Writes.size(), c.Writes) << c.Name;
  }
}

TEST_F(ActionVerdictTest, AVersionInByteSixIsEnough) {
  QueueExtended(Fake, {0x01, 0x0C, 0x41, 0x36, 0x00, 0x00, 0x09});
  uint8_t version = 0;
  const TActionResult result = Actions.PatchVersion(0, &version);
  EXPECT_TRUE(result.Ok()) << result.Reason;
  EXPECT_EQ(version, 0x09);
}
