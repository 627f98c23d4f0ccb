// The window's question before a damaged Velorn patch file is sent: the file's trailer does not
// match its body, so what would reach the G2 is not what was saved.
#pragma once

#include <QString>
#include <functional>
#include <string>

#include "PatchFile.h"

class QWidget;

// Asks the user a yes-or-no question; true for yes.
using TDamagedFileQuestion = std::function<bool(const QString& text)>;

// The question for a damaged file; empty when the file is not a damaged Velorn patch file
// (other patch files carry no CRC to check).
QString DamagedFileQuestion(const TPreparedUpload& upload, const std::string& fileName);

// True when the file may be sent: it is not damaged, or ask answered yes.
bool SendDespiteDamage(const TPreparedUpload& upload, const std::string& fileName,
                       const TDamagedFileQuestion& ask);

// A message box that offers Yes and No, with No as the default, so that Return keeps the file.
bool AskInMessageBox(QWidget* parent, const QString& text);
