// The window's icon is the one drawn for Velorn, embedded at build time in every size drawn.
#include <gtest/gtest.h>

#include <QIcon>

#include "TestFolder.h"
#include "VelornApplication.h"

TEST(ApplicationIcon, EveryDrawnSizeIsEmbeddedAndSetOnTheApplication) {
  int argc = 1;
  char name[] = "application_icon_test";
  char* argv[] = {name, nullptr};
  KeepQtRuntimeInProgramTestFolder();
  TVelornApplication application(argc, argv);
  const QList<QSize> sizes = QApplication::windowIcon().availableSizes();
  for (const int size : {16, 22, 24, 32, 48, 64, 128, 256})
    EXPECT_TRUE(sizes.contains(QSize(size, size))) << size << " px missing";
  const QImage small = QApplication::windowIcon().pixmap(QSize(16, 16)).toImage();
  ASSERT_FALSE(small.isNull());
  EXPECT_NE(small.pixelColor(8, 8).alpha(), 0) << "the icon's middle is transparent";
}
