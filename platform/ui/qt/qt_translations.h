// Qt's own texts in the program's language: the standard buttons, the
// file, print, page-setup and preview dialogs.
#pragma once

#include <QLocale>

class QCoreApplication;

namespace platform {

// Installs Qt's qtbase catalogue for `locale` from Qt's translations
// folder on `application` (once; a later call reports the one installed),
// with the few texts the simplified Chinese catalogue leaves out (the file
// dialog's "Folder").
// False when the catalogue is not there: Qt's English texts stay and the
// program runs on.
bool InstallQtTranslations(QCoreApplication& application, const QLocale& locale);

}  // namespace platform
