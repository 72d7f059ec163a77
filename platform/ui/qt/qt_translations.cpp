#include "platform/ui/qt/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace platform {

bool InstallQtTranslations(QCoreApplication& application, const QLocale& locale) {
  static const QString kName = QStringLiteral("platformQtTranslations");
  if (application.findChild<QTranslator*>(kName, Qt::FindDirectChildrenOnly) != nullptr) return true;
  auto* translator = new QTranslator(&application);
  translator->setObjectName(kName);
  if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  QCoreApplication::installTranslator(translator);
  return true;
}

}  // namespace platform
