// Someone at the virtual G2's panel: the changes it makes on its own, the messages that tell of
// them, and how they wait on the interrupt endpoint beside the replies.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "G2Catalogue.h"
#include "G2DeviceModel.h"
#include "G2DeviceState.h"
#include "G2Framing.h"
#include "G2_USB.h"
#include "VirtualUsb.h"

namespace {

TEST(VirtualG2Panel, TurnsTheVolumeKnobTwiceThenChoosesTheNextVariation) {
  TG2DeviceState state;
  state.SelectedSlot = 1;
  TPatch& patch = *state.Patches[1];
  const uint8_t active = patch.PatchDescription->ActiveVariation;
  const uint8_t volume = patch.PatchSettings->Variations[active]->PatchVolume;
  const uint8_t version = state.SlotVersions[1];

  // (01) address version 40 location module parameter value variation, as a live edit is sent.
  const TByteBuffer knob = state.NextPanelChange();
  const auto expectedVolume = static_cast<uint8_t>(volume >= 127 ? 100 : volume + 1);
  EXPECT_EQ(knob, TByteBuffer({0x01, 0x09, static_cast<uint8_t>(version + 1), 0x40, 2, 2, 0,
                               expectedVolume, active}));
  EXPECT_EQ(patch.PatchSettings->Variations[active]->PatchVolume, expectedVolume);
  EXPECT_EQ(state.SlotVersions[1], version + 1);  // a changed patch moves its version

  state.NextPanelChange();
  const TByteBuffer choice = state.NextPanelChange();
  const auto next = static_cast<uint8_t>((active + 1) % 8);
  EXPECT_EQ(choice, TByteBuffer({0x01, 0x09, static_cast<uint8_t>(version + 2), 0x6A, next}));
  EXPECT_EQ(patch.PatchDescription->ActiveVariation, next);
  EXPECT_EQ(state.PanelChanges, 3);
}

TEST(VirtualG2Panel, KnobStaysWithinItsRangeOverALongSession) {
  TG2DeviceState state;
  TPatch& patch = *state.Patches[0];
  for (int i = 0; i < 600; ++i) {
    const TByteBuffer message = state.NextPanelChange();
    if (message[3] == G2::RequestSetParam) {
      EXPECT_LE(message[7], 127) << i;
    }
  }
  for (const auto& variation : patch.PatchSettings->Variations)
    if (variation) {
      EXPECT_LE(variation->PatchVolume, 127);
    }
}

uint8_t ReadPacket(TG2DeviceModel& model, TByteBuffer& packet) {
  packet.assign(16, 0);
  return static_cast<uint8_t>(
      model.InterruptRead(TG2DeviceModel::InterruptInEndpoint, packet.data(), 16));
}

TEST(VirtualG2Panel, MessagesWaitBehindRepliesAndOutliveLaterCommands) {
  TG2DeviceModel model;
  model.PanelChange();
  // A command: its reply comes first, the panel's message after it.
  TByteBuffer frame;
  ASSERT_TRUE(G2::BuildFrame({0x2C, 0x41, 0x35, 0x04}, frame));
  ASSERT_EQ(model.BulkWrite(TG2DeviceModel::BulkOutEndpoint, frame.data(),
                            static_cast<int>(frame.size())),
            static_cast<int>(frame.size()));
  model.PanelChange();
  TByteBuffer packet;
  ASSERT_EQ(ReadPacket(model, packet), 16);
  EXPECT_EQ(packet[4], G2::ReplyPatchVersion);
  // Another command makes no earlier reply stale that the panel sent.
  ASSERT_EQ(model.BulkWrite(TG2DeviceModel::BulkOutEndpoint, frame.data(),
                            static_cast<int>(frame.size())),
            static_cast<int>(frame.size()));
  ASSERT_EQ(ReadPacket(model, packet), 16);
  EXPECT_EQ(packet[4], G2::ReplyPatchVersion);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(ReadPacket(model, packet), 16);
    EXPECT_FALSE(G2::CheckEmbedded(packet.data(), packet.size()).Bad());
    EXPECT_EQ(packet[4], G2::RequestSetParam);
  }
  EXPECT_EQ(model.InterruptRead(TG2DeviceModel::InterruptInEndpoint, packet.data(), 16),
            UsbTimeoutResult);

  // Unplugging drops them, like everything else on its way.
  model.PanelChange();
  model.Unplug();
  model.PlugIn();
  EXPECT_EQ(model.PendingPackets(), 0u);
}

TEST(VirtualG2Panel, ScheduledChangesComeWhenDueAndDoNotPileUp) {
  TG2DeviceModel model;
  model.SchedulePanelChanges(std::chrono::milliseconds(20));
  TByteBuffer packet(16, 0);
  EXPECT_EQ(model.InterruptRead(TG2DeviceModel::InterruptInEndpoint, packet.data(), 16),
            UsbTimeoutResult);
  // Away for many intervals: one change, not one for each.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(ReadPacket(model, packet), 16);
  EXPECT_EQ(model.InterruptRead(TG2DeviceModel::InterruptInEndpoint, packet.data(), 16),
            UsbTimeoutResult);
  EXPECT_EQ(model.State().PanelChanges, 1);
  model.SchedulePanelChanges(std::chrono::milliseconds(0));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(model.InterruptRead(TG2DeviceModel::InterruptInEndpoint, packet.data(), 16),
            UsbTimeoutResult);
}

// Through the link, a panel change is what Poll G2 shows: the interrupt message and its dump.
TEST(VirtualG2Panel, ThePollShowsThePanelsMessage) {
  TVirtualUsb bus;
  {
    TG2USBInterface g2(bus);
    TStringList log;
    g2.LogLines = &log;
    g2.SetUSBActive(true);
    bus.Device().PanelChange();
    const TG2Message message = g2.ReceiveMessage();
    EXPECT_EQ(message.Kind, TG2Message::TKind::Embedded);
    EXPECT_EQ(message.Crc, TG2Message::TCrc::Good);
    ASSERT_GE(log.Lines.size(), 3u);
    EXPECT_EQ(log.Lines[1], "Interrupt message");
    EXPECT_EQ(log.Lines[2].substr(0, 30), "000000 - B2 01 08 03 40 02 02 ");
  }
}

}  // namespace
