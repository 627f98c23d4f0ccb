// What a request noted on its way, for its outcome.
#include "G2_USB.h"

void TG2USBInterface::LogError(const std::string& text) {
  if (Current != nullptr && Current->Error.empty()) Current->Error = text;
  AddLog(text, TLogLevel::Error);
}

void TG2USBInterface::NoteBadCrc(const std::string& text) {
  if (Current != nullptr && Current->BadCrc.empty()) Current->BadCrc = text;
}

void TG2USBInterface::NoteMessage(const TG2Message& message) {
  if (Current != nullptr) Current->Message = message;
}
