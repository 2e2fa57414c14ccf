#include "ui/QtTranslations.h"

#include <QCoreApplication>
#include <clocale>

namespace ui {

QLocale messagesLocale()
{
    const char* name = std::setlocale(LC_MESSAGES, nullptr);
    if (name == nullptr)
        return QLocale::c();
    const QString text = QString::fromLatin1(name);
    if (text == QLatin1String("C") || text == QLatin1String("POSIX") ||
        text.startsWith(QLatin1String("C.")))
        return QLocale::c();
    return QLocale(text);
}

std::unique_ptr<QTranslator> installQtTranslations(const QLocale& locale, const QString& folder)
{
    // Nothing to look for under C, and start-up should not pay for the search.
    if (locale.language() == QLocale::C)
        return nullptr;
    // "qt_" is the catalogue that loads the catalogues of Qt's modules (qtbase_ and so on).
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(locale, QStringLiteral("qt"), QStringLiteral("_"), folder))
        return nullptr;
    QCoreApplication::installTranslator(translator.get());
    return translator;
}

} // namespace ui
