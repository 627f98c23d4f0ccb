#include "ReadmeLocation.h"

#include <QDir>
#include <QFileInfo>

QString ReadmePath(const QString& programFolder) {
  // The install prefix may be chosen as late as `cmake --install --prefix`: the README is found
  // from the program, by the same relative path.
  const QString installed =
      QDir::cleanPath(programFolder + QStringLiteral("/" VELORN_README_FROM_PROGRAM));
  if (QFileInfo::exists(installed)) return installed;
  // A distribution build knows no build folder: the package must not depend on where it was built.
  const QString build = QStringLiteral(VELORN_BUILD_DIR);
  const QString folder = QDir::cleanPath(programFolder);
  if (!build.isEmpty() && (folder == QDir::cleanPath(build) ||
                           folder.startsWith(QDir::cleanPath(build) + QLatin1Char('/'))))
    return QStringLiteral(VELORN_SOURCE_README);
  return QStringLiteral(VELORN_INSTALLED_README);
}
