#pragma once

#include <QLibraryInfo>
#include <QLocale>
#include <QString>
#include <QTranslator>
#include <memory>

namespace ui {

// The language of the user's messages (on Linux the C library's LC_MESSAGES: setlocale must
// have been called; on Windows the user's locale): the locale the regional settings come from,
// so Qt's texts never speak another language than the numbers. "C" and "POSIX" give QLocale::c(),
// which Qt has no translation for.
QLocale messagesLocale();

// Loads Qt's own translations (its dialogs, context menus and standard buttons) for the
// locale's language from folder and installs them in the application; they stay installed
// while the result lives. Null when Qt has no translation for that language, so Qt's texts
// stay English. The program's own texts are fixed and never translated.
std::unique_ptr<QTranslator>
installQtTranslations(const QLocale& locale,
                      const QString& folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath));

} // namespace ui
