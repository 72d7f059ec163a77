/*
 * Loads Qt's qtbase catalogue into a translator owned by the application and installs it. A lookup
 * asks the catalogue first; just an empty answer under simplified Chinese goes on to a small table
 * of extra texts. The translator's object name is the mark by which a later call finds it and
 * returns early.
 */
#include "platform/ui/qt/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <cstring>

namespace platform {
namespace qt_translations {

struct Text {
  const char* context;
  const char* source;
  const char* chinese;
};

// Texts Qt's simplified Chinese catalogue leaves out (Qt 6.4): the file
// dialog's type column would read "Folder" beside Chinese captions.
constexpr Text kMissingChinese[] = {
    {"QAbstractFileIconProvider", "Folder", "文件夹"},
    {"QAbstractFileIconProvider", "Drive", "驱动器"},
    {"QAbstractFileIconProvider", "Unknown", "未知"},
};

// Qt's catalogue, and the texts it leaves out for simplified Chinese.
class CatalogueTranslator : public QTranslator {
 public:
  CatalogueTranslator(QObject* parent, bool simplified_chinese)
      : QTranslator(parent), simplified_chinese_(simplified_chinese) {}

  QString translate(const char* context, const char* source, const char* disambiguation, int n) const override {
    QString text = QTranslator::translate(context, source, disambiguation, n);
    // An empty string is QTranslator's way of saying it has no entry, so a text the catalogue does
    // hold wins over the table. The null checks protect the strcmp calls below.
    if (!text.isEmpty() || !simplified_chinese_ || context == nullptr || source == nullptr) return text;
    for (const Text& missing : kMissingChinese) {
      if (std::strcmp(missing.context, context) == 0 && std::strcmp(missing.source, source) == 0) {
        return QString::fromUtf8(missing.chinese);
      }
    }
    return text;
  }

 private:
  bool simplified_chinese_;
};

}  // namespace qt_translations

bool InstallQtTranslations(QCoreApplication& application, const QLocale& locale) {
  static const QString kName = QStringLiteral("platformQtTranslations");
  if (application.findChild<QTranslator*>(kName, Qt::FindDirectChildrenOnly) != nullptr) return true;
  // Chinese in any script but the traditional one counts as simplified: zh_CN gets the extra
  // texts, zh_TW does not.
  const bool simplified_chinese =
      locale.language() == QLocale::Chinese && locale.script() != QLocale::TraditionalChineseScript;
  auto* translator = new qt_translations::CatalogueTranslator(&application, simplified_chinese);
  translator->setObjectName(kName);
  if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    // Deleting also takes it out of the application's children, so a later call finds no marker
    // and tries to load again.
    delete translator;
    return false;
  }
  QCoreApplication::installTranslator(translator);
  return true;
}

}  // namespace platform
