// The link's fixed texts: log lines, sequence titles and error messages. Stored logs, the golden
// logs and the window rely on these exact texts, typos included: never correct one.
#pragma once

namespace G2Text {

// Log lines of the exchange.
inline constexpr char ErrorPrefix[] = "ERROR : ";
inline constexpr char DetailIndent[] = "    ";
inline constexpr char UsbNotActive[] = "USB not active.";
inline constexpr char MessageEmpty[] = "Message is empty: nothing to send.";
inline constexpr char MessageTooLong[] = "Message too long: ";
inline constexpr char MessageTooLongBytes[] = " bytes, at most ";
inline constexpr char MessageTooLongEnd[] = " fit in one frame.";
inline constexpr char SendMessage[] = "Send message";
inline constexpr char InterruptMessage[] = "Interrupt message";
inline constexpr char ExtendedMessage[] = "Extended message";
inline constexpr char CouldNotGetResult[] = "Could not get result.";
inline constexpr char BadCrcExpected[] = "Bad crc exp: ";
inline constexpr char BadCrcActual[] = " act: ";
inline constexpr char InvalidSlot[] = "Invalid slot ";

// Titles of the sequences; the requests' own stand in the request table (protocol/).
inline constexpr char TitleInitG2[] = "Init G2";
inline constexpr char TitleInitMode[] = "Init mode";
inline constexpr char TitleInitSlot[] = "Init slot ";

// One line of the patch list: "Mode:0 Bank: 1 Patch: 2 Name".
inline constexpr char ListMode[] = "Mode:";
inline constexpr char ListBank[] = " Bank: ";
inline constexpr char ListPatch[] = " Patch: ";

// Messages of the errors that leave the link.
inline constexpr char NoDevice[] = "No g2 device found";
inline constexpr char NoEndpoints[] =
    "The G2 does not describe the expected interface and endpoints.";
inline constexpr char CannotOpen[] = "Unable to open device.";
inline constexpr char CannotConfigure[] = "Unable to set configuration.";
inline constexpr char CannotClaim[] = "Unable to claim the interface.";
inline constexpr char CannotRelease[] = "Unable to release the interface.";

}  // namespace G2Text
