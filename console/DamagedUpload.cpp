/*
 * Decides whether an upload goes ahead when its stored trailer and its computed CRC disagree.
 * SendDespiteDamage gets its question from DamagedFileQuestion and takes an empty one as leave to
 * send; otherwise the callback decides, and AskInMessageBox can serve as that callback.
 */
#include "DamagedUpload.h"

#include <QFile>
#include <QMessageBox>

#include "ConsoleTexts.h"
#include "VelornPatchFile.h"

namespace {

constexpr char Question[] =
    "The file is damaged: the trailer of \"%1\" is %2, but the CRC of its body is %3, so the body "
    "may not be what was saved.\n\nSend it anyway?";

// Four upper-case digits with zeros in front: 10 gives 000A.
QString Hex(uint16_t value) { return QString::asprintf("%04X", value); }

}  // namespace

QString DamagedFileQuestion(const TPreparedUpload& upload, const std::string& fileName) {
  const TTrailerCheck check = CheckVelornTrailer(upload);
  if (!check.Damaged()) return {};
  // One call to arg fills the three places at once, so a file name that itself holds %2 stays as
  // it is.
  return QString::fromLatin1(Question).arg(QFile::decodeName(QByteArray::fromStdString(fileName)),
                                           Hex(check.Stored), Hex(check.Computed));
}

bool SendDespiteDamage(const TPreparedUpload& upload, const std::string& fileName,
                       const TDamagedFileQuestion& ask) {
  const QString question = DamagedFileQuestion(upload, fileName);
  // A damaged file with no ask to put the question to is refused.
  return question.isEmpty() || (ask && ask(question));
}

bool AskInMessageBox(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Warning, QString::fromLatin1(ConsoleTexts::MessageBoxTitle), text,
                  QMessageBox::Yes | QMessageBox::No, parent);
  box.setDefaultButton(QMessageBox::No);
  // Escape, or closing the box, counts as No.
  box.setEscapeButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}
