// Finding and opening the G2, USBActive, and the three transfers around claim and release.
#include <cstring>

#include "G2_USB_Probe.h"
#include "LinkFixture.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Shape = TFakeLibUsb::TShape;

namespace {

// Passes only if the action raises EG2Error with exactly this text. Any other exception type goes
// through uncaught and GoogleTest reports it as a failure.
void ExpectError(const std::function<void()>& action, const std::string& message) {
  try {
    action();
    ADD_FAILURE() << "no exception, expected \"" << message << "\"";
  } catch (const EG2Error& e) {
    EXPECT_STREQ(e.what(), message.c_str());
  }
}

}  // namespace

TEST_F(LinkTest, CreationGathersTheBusListAndOpensNothing) {
  Fake.AddG2();
  MakeLink();
  EXPECT_THAT(Fake.CallNames(),
              ElementsAre("usb_init", "usb_find_busses", "usb_find_devices", "usb_get_busses"));
  EXPECT_NE(Link->BusList, nullptr);
  EXPECT_FALSE(Link->GetUSBActive());
  EXPECT_EQ(TG2USBProbe::ReplySize(*Link), 0);
  EXPECT_EQ(TG2USBProbe::ReplyBuffer(*Link).GetSize(), 0);
  ASSERT_NE(Link->PerformanceSettings, nullptr);
  for (const auto& patch : Link->Patches) {
    ASSERT_NE(patch, nullptr);
    EXPECT_EQ(patch->PatchDescription->Value3, 600);  // Init has run
  }
}

// The search goes on over all busses and the last match wins. The other devices stand before,
// between and after the two G2s, and one shares the vendor but not the product, so both numbers
// have to be compared.
TEST_F(LinkTest, OpensTheLastG2MetAndTakesItsEndpoints) {
  Fake.AddDevice(0x046D, 0xC077);
  Fake.AddG2();
  struct usb_bus* second = Fake.AddBus();
  Fake.AddDevice(0x0FFC, 0x0003, Shape::Complete, second);  // same vendor, other product
  // A value other than the usual 1, so the checks below can tell that it was read from the
  // descriptor and not assumed.
  Fake.ConfigurationValue = 3;
  struct usb_device* last = Fake.AddG2(second);
  Fake.AddDevice(0x1234, 0x0002, Shape::Complete, second);
  MakeLink();
  // Drops the calls made at creation, so that Calls[0] below is the first call of OpenDevice.
  Fake.Calls.clear();

  EXPECT_TRUE(Link->OpenDevice());
  EXPECT_EQ(Link->Device, last);
  EXPECT_TRUE(Link->GetUSBActive());
  EXPECT_THAT(Fake.CallNames(), ElementsAre("usb_set_debug", "usb_open", "usb_set_configuration"));
  // For usb_set_debug the record's Endpoint field carries the debug level.
  EXPECT_EQ(Fake.Calls[0].Endpoint, 255);
  EXPECT_EQ(Fake.Calls[1].Device, last);
  EXPECT_EQ(Fake.Calls[2].Endpoint, 3);  // bConfigurationValue of the chosen device
  EXPECT_EQ(Link->InterruptInEndpoint, 0x81);
  EXPECT_EQ(Link->BulkInEndpoint, 0x82);
  EXPECT_EQ(Link->BulkOutEndpoint, 0x03);
  EXPECT_EQ(Link->ConfigDescriptor.bConfigurationValue, 3);
  EXPECT_EQ(Link->DeviceInterface.num_altsetting, 1);
  EXPECT_EQ(Link->EndpointList, last->config[0].interface[0].altsetting[0].endpoint);
}

// The debug level is set before the search, so that one call is seen even though no device is
// found and nothing is opened.
TEST_F(LinkTest, NoG2RaisesAfterTheDebugLevelWasSet) {
  Fake.AddDevice(0x046D, 0xC077);
  MakeLink();
  ExpectError([&] { Link->SetUSBActive(true); }, "No g2 device found");
  EXPECT_FALSE(Link->GetUSBActive());
  EXPECT_EQ(Fake.CountCalls("usb_set_debug"), 1);
  EXPECT_EQ(Fake.CountCalls("usb_open"), 0);
}

TEST_F(LinkTest, EmptyBusListRaisesNoG2) {
  MakeLink();
  EXPECT_EQ(Link->BusList, nullptr);
  ExpectError([&] { Link->OpenDevice(); }, "No g2 device found");
}

// Once usb_open has failed there is no handle, so the configuration must not be attempted.
TEST_F(LinkTest, FailedOpenLeavesTheDeviceClosed) {
  Fake.AddG2();
  Fake.FailOpen = true;
  MakeLink();
  ExpectError([&] { Link->SetUSBActive(true); }, "Unable to open device.");
  EXPECT_FALSE(Link->GetUSBActive());
  EXPECT_EQ(Fake.CountCalls("usb_set_configuration"), 0);
}

// The failure comes after usb_open succeeded, so the handle exists and USBActive stays true
// although SetUSBActive raised. A caller that catches the error still has a device to close.
TEST_F(LinkTest, FailedSetConfigurationLeavesTheDeviceOpen) {
  Fake.AddG2();
  Fake.SetConfigurationResult = -16;
  MakeLink();
  ExpectError([&] { Link->SetUSBActive(true); }, "Unable to set configuration.");
  EXPECT_TRUE(Link->GetUSBActive());
  Link.reset();
  EXPECT_EQ(Fake.OpenHandles, 0);  // destruction closes it
}

// Runs the same test for each descriptor shape that lacks something the link needs: a
// configuration, an interface, an alternate setting, or the third of the three endpoints.
class IncompleteDescriptorTest : public LinkTest, public ::testing::WithParamInterface<Shape> {};

// The descriptor is checked before usb_open, so a refusal leaves no handle behind that would need
// closing.
TEST_P(IncompleteDescriptorTest, IsRefusedBeforeOpening) {
  Fake.AddDevice(0x0FFC, 0x0002, GetParam());
  MakeLink();
  ExpectError([&] { Link->SetUSBActive(true); },
              "The G2 does not describe the expected interface and endpoints.");
  EXPECT_FALSE(Link->GetUSBActive());
  EXPECT_EQ(Fake.CountCalls("usb_open"), 0);
}

INSTANTIATE_TEST_SUITE_P(Shapes, IncompleteDescriptorTest,
                         ::testing::Values(Shape::NoConfiguration, Shape::NoInterface,
                                           Shape::NoAltsetting, Shape::TwoEndpoints));

// Setting the state that already holds does nothing: two activations give one usb_open. Closing
// keeps the chosen device, and activating again opens that same device, so the count of opens
// becomes 2 with one handle open.
TEST_F(LinkTest, USBActiveOpensOnceClosesOnceAndReopensTheSameG2) {
  Fake.AddG2();
  MakeLink();
  Link->SetUSBActive(false);  // closed: nothing to do
  EXPECT_EQ(Fake.CountCalls("usb_close"), 0);
  Link->SetUSBActive(true);
  Link->SetUSBActive(true);
  EXPECT_EQ(Fake.CountCalls("usb_open"), 1);
  struct usb_device* first = Link->Device;
  Link->SetUSBActive(false);
  EXPECT_FALSE(Link->GetUSBActive());
  EXPECT_EQ(Fake.CountCalls("usb_close"), 1);
  EXPECT_EQ(Link->Device, first);  // kept after closing
  Link->SetUSBActive(true);
  EXPECT_EQ(Link->Device, first);
  EXPECT_EQ(Fake.CountCalls("usb_open"), 2);
  EXPECT_EQ(Fake.OpenHandles, 1);
}

TEST_F(LinkTest, DestructionClosesAnOpenDevice) {
  OpenG2();
  Link.reset();
  // The list holds nothing but usb_close, so the call record is empty after OpenG2. The tests that
  // address Calls by index rely on that.
  EXPECT_THAT(Fake.CallNames(), ElementsAre("usb_close"));
}

// Each transfer makes three calls, so in Calls the transfers themselves stand at indexes 1, 4 and
// 7, with a claim before and a release after each.
TEST_F(LinkTest, EveryTransferIsWrappedInClaimAndRelease) {
  OpenG2();
  uint8_t buffer[16] = {};
  Fake.QueueInterrupt({1, 2, 3});
  Fake.QueueBulk({4, 5});
  EXPECT_EQ(Link->InterruptRead(0x81, buffer, 16, 100), 3);
  EXPECT_EQ(Link->BulkRead(0x82, buffer, 16, 1000), 2);
  EXPECT_EQ(Link->BulkWrite(0x03, buffer, 7, 1000), 7);
  EXPECT_THAT(Fake.CallNames(),
              ElementsAre("usb_claim_interface", "usb_interrupt_read", "usb_release_interface",
                          "usb_claim_interface", "usb_bulk_read", "usb_release_interface",
                          "usb_claim_interface", "usb_bulk_write", "usb_release_interface"));
  for (const auto& call : Fake.Calls) {
    EXPECT_EQ(call.Handle, Link->DeviceHandle);
    if (call.Name.find("interface") != std::string::npos) {
      // For claim and release the Endpoint field carries the interface number, which is 0.
      EXPECT_EQ(call.Endpoint, 0);
    }
  }
  EXPECT_EQ(Fake.Calls[1].Endpoint, 0x81);
  EXPECT_EQ(Fake.Calls[1].Size, 16);
  EXPECT_EQ(Fake.Calls[1].Timeout, 100);
  EXPECT_EQ(Fake.Calls[4].Endpoint, 0x82);
  EXPECT_EQ(Fake.Calls[7].Endpoint, 0x03);
  EXPECT_EQ(Fake.Calls[7].Size, 7);
  // Both reads used the same buffer, so the bulk data 4, 5 has replaced the 1, 2 of the interrupt
  // packet.
  EXPECT_EQ(buffer[0], 4);
  EXPECT_TRUE(Log.Lines.empty());
}

// A read of 70000 bytes is asked of the library as 65536, while a write of 70000 is passed on
// whole. The results don't matter here, only the sizes requested.
TEST_F(LinkTest, ReadsAreCappedAtOneTransferWritesAreNot) {
  OpenG2();
  std::vector<uint8_t> buffer(70000);
  Link->InterruptRead(0x81, buffer.data(), 70000, 100);
  Link->BulkRead(0x82, buffer.data(), 70000, 1000);
  Link->BulkWrite(0x03, buffer.data(), 70000, 1000);
  EXPECT_EQ(Fake.Calls[1].Size, 65536);
  EXPECT_EQ(Fake.Calls[4].Size, 65536);
  EXPECT_EQ(Fake.Calls[7].Size, 70000);
}

// Interrupt reads are used for polling, where a time-out just means no reply yet, so they log
// nothing. Bulk errors are logged. In both cases the library's negative code is returned
// unchanged.
TEST_F(LinkTest, BulkErrorsAreLoggedInterruptErrorsAreNot) {
  OpenG2();
  Fake.ErrorText = "Connection timed out";
  uint8_t buffer[16];
  Fake.QueueInterruptResult(UsbTimeoutResult);
  EXPECT_EQ(Link->InterruptRead(0x81, buffer, 16, 100), -110);
  EXPECT_TRUE(Log.Lines.empty());
  Fake.QueueBulkResult(UsbTimeoutResult);
  EXPECT_EQ(Link->BulkRead(0x82, buffer, 16, 1000), -110);
  Fake.WriteResults.push_back(-19);
  EXPECT_EQ(Link->BulkWrite(0x03, buffer, 16, 1000), -19);
  // Two lines, one for the failed bulk read and one for the failed bulk write; the interrupt
  // time-out added none.
  EXPECT_THAT(Log.Lines,
              ElementsAre("ERROR : Connection timed out", "ERROR : Connection timed out"));
}

// After a failed call the library's text may still say there is no error; the code tells.
TEST_F(LinkTest, ANoErrorTextGivesWayToTheSystemsTextForTheCode) {
  OpenG2();
  uint8_t buffer[16];
  // The first three texts say nothing about the failure, so the log takes the system's text for
  // the negated result: -EPIPE gives strerror(EPIPE). The last text does describe an error and is
  // logged as it is.
  const struct {
    std::string LibraryText;
    int Result;
    std::string Logged;
  } cases[] = {{"No error", UsbTimeoutResult, std::strerror(ETIMEDOUT)},
               {"", -EPIPE, std::strerror(EPIPE)},
               {"Success", -ENODEV, std::strerror(ENODEV)},
               {"error sending control message: Broken pipe", -EPIPE,
                "error sending control message: Broken pipe"}};
  for (const auto& c : cases) {
    // Cleared for each case, since the check expects exactly one line.
    Log.Lines.clear();
    Fake.ErrorText = c.LibraryText;
    Fake.WriteResults.push_back(c.Result);
    EXPECT_EQ(Link->BulkWrite(0x03, buffer, 16, 1000), c.Result);
    EXPECT_THAT(Log.Lines, ElementsAre("ERROR : " + c.Logged)) << c.LibraryText;
  }
}

// A failed claim raises before the transfer, so nothing is written. A failed release raises after
// it, so the read has already taken place and its result is lost to the caller.
TEST_F(LinkTest, ClaimAndReleaseFailuresRaise) {
  OpenG2();
  uint8_t buffer[16];
  Fake.ClaimResult = -16;
  ExpectError([&] { Link->BulkWrite(0x03, buffer, 4, 1000); }, "Unable to claim the interface.");
  EXPECT_EQ(Fake.CountCalls("usb_bulk_write"), 0);
  // The claim has to work again, or the next call would raise before it got to the release.
  Fake.ClaimResult = 0;
  Fake.ReleaseResult = -22;
  ExpectError([&] { Link->InterruptRead(0x81, buffer, 16, 100); },
              "Unable to release the interface.");
  EXPECT_EQ(Fake.CountCalls("usb_interrupt_read"), 1);
}

// On a closed device each transfer returns 0 and logs one error, without even a claim. A result of
// 0 therefore does not show whether the device was open.
TEST_F(LinkTest, TransfersOnAClosedDeviceNeverReachTheLibrary) {
  Fake.AddG2();
  MakeLink();
  Fake.Calls.clear();
  uint8_t buffer[16];
  EXPECT_EQ(Link->InterruptRead(0x81, buffer, 16, 100), 0);
  EXPECT_EQ(Link->BulkRead(0x82, buffer, 16, 1000), 0);
  EXPECT_EQ(Link->BulkWrite(0x03, buffer, 16, 1000), 0);
  EXPECT_TRUE(Fake.Calls.empty());
  EXPECT_EQ(CountLines("ERROR : USB not active."), 3);
  // The poll button on a closed device: nothing arrives, one error line.
  Log.Lines.clear();
  EXPECT_EQ(Link->ReceiveMessage().Result, 0);
  EXPECT_THAT(Log.Lines, ElementsAre("ERROR : USB not active."));
  EXPECT_TRUE(Fake.Calls.empty());
}

// A text of 300 characters is cut to 255, and an empty one stays empty.
TEST_F(LinkTest, LibUsbErrorTextIsCutAt255Characters) {
  MakeLink();
  Fake.ErrorText = std::string(300, 'x');
  EXPECT_EQ(Link->LibUsbErrorText(), std::string(255, 'x'));
  Fake.ErrorText = "";
  EXPECT_EQ(Link->LibUsbErrorText(), "");
  // The length 7 is given so that the string keeps its zero byte; the link's text then ends there,
  // as a C string does, leaving "abc".
  Fake.ErrorText = std::string("abc\0def", 7);
  EXPECT_EQ(Link->LibUsbErrorText(), "abc");
}
