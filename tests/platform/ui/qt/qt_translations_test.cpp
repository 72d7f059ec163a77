// Qt's own texts in Chinese: the preview's toolbar, the file and page-setup
// dialogs and the standard buttons, from Qt's installed catalogue.
#include "platform/ui/qt/qt_translations.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTranslator>

namespace platform {
namespace qt_translations_test {

TEST(QtTranslationsTest, QtsOwnTextsComeBackInChinese) {
  // A language Qt ships no catalogue for: nothing is installed, the texts
  // stay English and the caller runs on.
  EXPECT_FALSE(InstallQtTranslations(*qApp, QLocale(QLocale::Swahili, QLocale::Kenya)));
  EXPECT_EQ(QCoreApplication::translate("QPrintPreviewDialog", "Fit width"), QStringLiteral("Fit width"));

  ASSERT_TRUE(InstallQtTranslations(*qApp, QLocale(QLocale::Chinese, QLocale::China)));
  struct Case {
    const char* context;
    const char* source;
    const char* chinese;
  };
  const Case cases[] = {
      {"QPrintPreviewDialog", "Fit width", "适应宽度"},
      {"QFileDialog", "Look in:", "查找范围："},
      {"QFileDialog", "File &name:", "文件名称(&N)："},
      {"QPlatformTheme", "Cancel", "取消"},
      {"QPageSetupWidget", "Paper", "纸张"},
      // Left out of Qt's catalogue: the file dialog's type column.
      {"QAbstractFileIconProvider", "Folder", "文件夹"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(QCoreApplication::translate(c.context, c.source), QString::fromUtf8(c.chinese));
  }
  EXPECT_EQ(QCoreApplication::translate("QAbstractFileIconProvider", "Folder", "All other platforms"),
            QStringLiteral("文件夹"));
  // Installed once, however often the program starts inside one process.
  EXPECT_TRUE(InstallQtTranslations(*qApp, QLocale(QLocale::Chinese, QLocale::China)));
  EXPECT_EQ(qApp->findChildren<QTranslator*>().size(), 1);

  for (QTranslator* translator : qApp->findChildren<QTranslator*>()) {
    QCoreApplication::removeTranslator(translator);
    delete translator;
  }
}

}  // namespace qt_translations_test
}  // namespace platform
