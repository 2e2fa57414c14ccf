#include "ui/QtTranslations.h"

#include "platform/Locale.h"

#include <QCoreApplication>

namespace ui {

QLocale messagesLocale()
{
    const QString text = QString::fromStdString(platform::messagesLocaleName());
    if (text.isEmpty() || text == QLatin1String("C") || text == QLatin1String("POSIX") ||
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
