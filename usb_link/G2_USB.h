// The USB link to one G2: the device, the wire format, the request/reply exchange with its log,
// every request the console uses, and the decoded performance and slot patches.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include "G2Framing.h"
#include "G2RequestTable.h"
#include "G2_File.h"
#include "G2_Outcome.h"
#include "LibUSB.h"
#include "Stream.h"
#include "Strings.h"

class TG2USBInterface;

using TPatchUpdateEvent = std::function<void(TG2USBInterface* Sender, int PatchIndex)>;
using TPerfSettingsUpdateEvent = std::function<void(TG2USBInterface* Sender, bool PerfMode)>;
using TVariationChangeEvent = std::function<void(TG2USBInterface* Sender, int Variation)>;

inline constexpr uint16_t G2VendorId = 0x0FFC;
inline constexpr uint16_t G2ProductId = 0x0002;

// How a log line is set out: as it is, as a title under a rule, as an error, indented.
enum class TLogLevel { Plain, Title, Error, Detail };

class TG2USBInterface {
 public:
  // Every call of the library goes to usb, which must outlive the object.
  explicit TG2USBInterface(TLibUsb& usb);
  ~TG2USBInterface();
  TG2USBInterface(const TG2USBInterface&) = delete;
  TG2USBInterface& operator=(const TG2USBInterface&) = delete;

  // Device connection
  bool OpenDevice();
  void CloseDevice();
  bool GetUSBActive() const { return DeviceHandle != nullptr; }
  void SetUSBActive(bool value);
  int32_t InterruptRead(uint8_t endpoint, uint8_t* buffer, uint32_t size, int32_t timeout);
  int32_t BulkRead(uint8_t endpoint, uint8_t* buffer, uint32_t size, int32_t timeout);
  int32_t BulkWrite(uint8_t endpoint, const uint8_t* buffer, uint32_t size, int32_t timeout);
  std::string LibUsbErrorText();
  // The library's text for a failed call's result, or the system's text for the code when the
  // library's says there is no error.
  std::string ErrorTextFor(int32_t result);

  // Framing: the frame's length, or 0 when the payload cannot be framed.
  int32_t FrameMessage(const TByteBuffer& payload, TByteBuffer& frame);

  // Runs one request (a call of this object: a request, a sequence, a poll) and returns what
  // happened. Requests run inside another's outcome count towards that one.
  template <typename Request>
  TG2Outcome Run(Request&& request);

  // Exchange and log
  int32_t SendCommand(const TByteBuffer& payload, bool waitForReply);
  TG2Message ReceiveMessage();
  void AddLog(const std::string& text, TLogLevel level);
  void DumpToLog(const uint8_t* data, int32_t length);

  // Command catalogue
  int32_t SendInit();
  int32_t GetPatchVersion(uint8_t slot, uint8_t& version);
  int32_t StartStopCommunication(uint8_t stop);
  int32_t GetSynthSettings();
  int32_t SendUnknown1();
  int32_t SendUnknown2(uint8_t version);
  int32_t SendUnknown4A(uint8_t slot, uint8_t version);
  int32_t SendUnknown4B(uint8_t slot, uint8_t version);
  int32_t SendUnknown5(uint8_t slot, uint8_t version);
  int32_t SendUnknown6(uint8_t slot, uint8_t version);
  int32_t SendUnknown7(uint8_t slot, uint8_t version);
  int32_t GetPatchName(uint8_t slot, uint8_t version, std::string& name);
  int32_t GetCurrentNote(uint8_t slot, uint8_t version);
  int32_t SelectSlot(uint8_t slot);

  // Start-up sequences
  int32_t InitG2();
  int32_t InitMode(uint8_t version);
  int32_t InitSlot(uint8_t slot);

  // Patch list
  int32_t ListPatches(TStrings& lines);

  // Patch and performance transfer
  int32_t GetPerformanceSettings(uint8_t version);
  int32_t DownloadPatch(uint8_t slot, uint8_t version);
  int32_t UploadPatch(int32_t slot, TMemoryStream& patch);

  // Live edits
  int32_t SelectVariation(int32_t slot, int32_t variation);
  int32_t SetPerfMode(int32_t mode);
  int32_t SetPatchParam(int32_t slot, uint8_t location, uint8_t module, uint8_t parameter,
                        uint8_t value, uint8_t variation);
  int32_t PlayTestNote();

  // Fields, in declaration order
  struct usb_bus* BusList = nullptr;
  struct usb_device* Device = nullptr;
  usb_dev_handle* DeviceHandle = nullptr;
  struct usb_config_descriptor ConfigDescriptor {};
  struct usb_interface DeviceInterface {};
  struct usb_endpoint_descriptor* EndpointList = nullptr;
  uint8_t InterruptInEndpoint = 0;
  uint8_t BulkInEndpoint = 0;
  uint8_t BulkOutEndpoint = 0;
  TStrings* LogLines = nullptr;  // not owned
  std::unique_ptr<TPerformanceSettings> PerformanceSettings;
  std::array<std::unique_ptr<TPatch>, 4> Patches;
  // Each slot's patch as last downloaded, for saving it: the body exactly as the G2 sent it
  // (from its first chunk header, without the reply's header and CRC), the version it was asked
  // with and the slot's patch name at the time. The body is empty until a download decoded.
  struct TDownloadedPatch {
    TByteBuffer Body;
    uint8_t Version = 0;
    std::string Name;
  };
  std::array<TDownloadedPatch, 4> DownloadedPatches;
  TPatchUpdateEvent OnPatchUpdate;
  TPerfSettingsUpdateEvent OnPerfSettingsUpdate;
  TVariationChangeEvent OnVariationChange;

  // Milliseconds PlayTestNote waits between its two messages; tests may shorten it.
  int32_t TestNoteDelayMs = 1000;

 private:
  friend struct TG2USBProbe;
  TLibUsb& Usb;
  // The last message received, as ReceiveMessage last set them (KeepReply).
  std::unique_ptr<TMemoryStream> ReplyBuffer;
  int32_t ReplySize = 0;
  // The outcome being gathered, while Run runs.
  TG2Outcome* Current = nullptr;
  // An error line in the log, noted in the outcome.
  void LogError(const std::string& text);
  void NoteBadCrc(const std::string& text);
  void NoteMessage(const TG2Message& message);
  template <typename Note>
  void NoteDecoded(Note&& note) {
    if (Current != nullptr) note(*Current);
  }
  // The exchange: frame, write, then (when asked and the command is answered) the reply.
  TG2Message Exchange(const TByteBuffer& payload, bool waitForReply);
  TG2Message ReadMessage();
  TG2Message ReadExtendedMessage(const TByteBuffer& packet);
  TG2Message ReadEmbeddedMessage(TByteBuffer packet);
  // The one place that sets ReplyBuffer and ReplySize.
  void KeepReply(const TByteBuffer& bytes, int32_t count);
  // Claim, transfer, release; a closed device is never handed to the library.
  template <typename Transfer>
  int32_t RunTransfer(bool logErrors, Transfer&& transfer);
  // A title, then one exchange that awaits the reply.
  // Logs the request's title and exchanges its bytes, both from the request table.
  TG2Message SendRequest(G2Requests::TRequest id, uint8_t slot = 0, uint8_t version = 0,
                         const TByteBuffer& given = {});
  TG2Message PatchVersionRequest(uint8_t slot);
  // The version a patch-version reply carries, when it carries one.
  bool VersionOf(const TG2Message& reply, uint8_t& version);
  // False, with an error line, for a slot that has no patch.
  bool CheckSlot(int32_t slot);
};

template <typename Request>
TG2Outcome TG2USBInterface::Run(Request&& request) {
  if (Current != nullptr) {
    const int32_t result = request();
    TG2Outcome sofar = *Current;
    sofar.Result = result;
    return sofar;
  }
  TG2Outcome outcome;
  Current = &outcome;
  struct TReset {
    TG2Outcome*& Current;
    ~TReset() { Current = nullptr; }
  } reset{Current};
  outcome.Result = request();
  return outcome;
}
