/*
 * Checks the language of the texts Qt itself supplies, in the open dialog and in an edit field's
 * context menu, against that of the program's own texts. A test sets the C library's locale or
 * picks a QLocale, installs the translator for it, and only then builds a form and reads the
 * captions from live widgets. The last test checks by itself how the C library's locale maps to a
 * QLocale language.
 */
#include "ui/QtTranslations.h"

#include "FormFixture.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMenu>
#include <clocale>
#include <string>

namespace {

// The C library's locale set for one test, the one before it put back afterwards.
class CLocale
{
public:
    // A null name only asks for the current locale. The answer is copied into a string at once,
    // because the next setlocale() call may overwrite the buffer it points to.
    explicit CLocale(const char* name) : m_saved(std::setlocale(LC_ALL, nullptr))
    {
        // setlocale() returns null for a locale the system lacks and leaves the current one in
        // force, so tests ask isSet() before they rely on it.
        m_set = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~CLocale() { std::setlocale(LC_ALL, m_saved.c_str()); }
    CLocale(const CLocale&) = delete;
    CLocale& operator=(const CLocale&) = delete;

    bool isSet() const { return m_set; }

private:
    std::string m_saved;
    bool m_set = false;
};

// What a user reads on the window's open dialog and on an edit field's context menu.
class QtTranslations : public FormFixture
{
protected:
    struct DialogTexts
    {
        QString lookIn, fileName, fileType;
        QStringList buttons;
    };

    // Builds its own form instead of calling show(), since its chooseFile has to read the dialog
    // while it exists. It replaces any earlier form. The lambda writes to this function's locals,
    // so the open button of this form must not be clicked again after the return.
    DialogTexts openDialogTexts()
    {
        DialogTexts texts;
        TForm1Services s = services();
        s.chooseFile = [&](QFileDialog& dialog) -> std::optional<QString> {
            const auto label = [&](const char* name) {
                auto* widget = dialog.findChild<QLabel*>(QString::fromLatin1(name));
                // A label that is not found gives a text no case expects, so the comparison fails
                // with a readable value instead of a null pointer being used. The names looked up
                // are those Qt gives the parts of its own file dialog.
                return widget ? widget->text() : QStringLiteral("(none)");
            };
            texts.lookIn = label("lookInLabel");
            texts.fileName = label("fileNameLabel");
            texts.fileType = label("fileTypeLabel");
            if (auto* box = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox")))
                for (QAbstractButton* button : box->buttons())
                    texts.buttons << button->text();
            // No file is chosen, as if the user had cancelled, so the form's source stays as it
            // was.
            return std::nullopt;
        };
        form = std::make_unique<TForm1>(regional(), s);
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        QApplication::setActiveWindow(form.get());
        QTest::mouseClick(child<QRadioButton>("rbFile"), Qt::LeftButton);
        QTest::mouseClick(child<QToolButton>("sbOpen"), Qt::LeftButton);
        return texts;
    }

    // Opens the field's context menu as a right click does; the caller closes it.
    QMenu* openContextMenu(QWidget* field)
    {
        field->setFocus();
        EXPECT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }));
        const QPoint inside = field->rect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, inside, field->mapToGlobal(inside));
        QApplication::sendEvent(field, &event);
        QMenu* menu = nullptr;
        // Waits until a popup menu is open. If none comes, the result is null, which callers check
        // before they use it.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            return menu != nullptr;
        }));
        return menu;
    }

    static QStringList captions(const QMenu* menu)
    {
        QStringList texts;
        // Qt puts the shortcut after a tab in the action's text, so "&Copy\tCtrl+C" is cut to
        // "&Copy". The ampersand of the access key stays.
        for (const QAction* action : menu->actions())
            if (!action->isSeparator())
                texts << action->text().section(QLatin1Char('\t'), 0, 0);
        return texts;
    }
};

TEST_F(QtTranslations, UnderARussianLocaleQtsOwnTextsAreRussianAndTheProgramsStayAsTheyAre)
{
    const CLocale russian("ru_RU.UTF-8");
    if (!russian.isSet())
        GTEST_SKIP() << "needs the ru_RU.UTF-8 locale (LOCPATH is set by ctest)";
    EXPECT_EQ(ui::messagesLocale().language(), QLocale::Russian);
    // The pointer has to be held for the whole test: a QTranslator that is destroyed is removed
    // from the application, and the texts would be English again.
    const std::unique_ptr<QTranslator> translator = ui::installQtTranslations(ui::messagesLocale());
    ASSERT_NE(translator, nullptr)
        << "Qt's Russian texts (qt6-translations-l10n) not found in "
        << QLibraryInfo::path(QLibraryInfo::TranslationsPath).toStdString();

    const DialogTexts dialog = openDialogTexts();
    EXPECT_EQ(dialog.lookIn, "Перейти к:");
    EXPECT_EQ(dialog.fileName, "&Имя файла:");
    EXPECT_EQ(dialog.fileType, "Типы файлов:");
    EXPECT_EQ(dialog.buttons, (QStringList{"&Открыть", "Отмена"}));

    QMenu* menu = openContextMenu(child<QLineEdit>("eFileName"));
    ASSERT_NE(menu, nullptr);
    // The captions are copied out before the menu is closed, so nothing below depends on the menu
    // still existing.
    const QStringList shown = captions(menu);
    menu->close();
    for (const char* caption : {"&Отменить действие", "&Копировать", "В&ставить"})
        EXPECT_TRUE(shown.contains(QString::fromUtf8(caption)))
            << caption << " missing from " << shown.join(", ").toStdString();

    // The price field finds its paste in the translated menu and still checks what it pastes.
    QGuiApplication::clipboard()->setText("x");
    auto* cost = child<ui::CurrencyEdit>("ceCost");
    menu = openContextMenu(cost);
    ASSERT_NE(menu, nullptr);
    // Matches the start of the text only, because a shortcut may follow the caption. Triggering
    // the action pastes the "x" put on the clipboard above.
    for (QAction* action : menu->actions())
        if (action->text().startsWith(QStringLiteral("В&ставить")))
            action->trigger();
    menu->close();
    EXPECT_EQ(cost->numberText(), "") << "a paste that is no number is refused";

    EXPECT_EQ(child<QPushButton>("bbGo")->text(), "Посчитать");
    EXPECT_EQ(child<QTabWidget>("PageControl")->tabText(1), "Результат");
    EXPECT_EQ(child<QCheckBox>("cbPassSpace")->text(), "Пропустить пробелы");
}

// With no translator installed Qt shows its English source texts. The null result tells the caller
// that nothing was installed.
TEST_F(QtTranslations, WhereQtHasNoTranslationItsTextsStayEnglish)
{
    const struct
    {
        const char* what;
        QLocale locale;
    } cases[] = {
        {"C", QLocale::c()},
        {"Kazakh", QLocale(QLocale::Kazakh, QLocale::Kazakhstan)},
    };
    for (const auto& c : cases) {
        const std::unique_ptr<QTranslator> translator = ui::installQtTranslations(c.locale);
        EXPECT_EQ(translator, nullptr) << c.what;
        const DialogTexts dialog = openDialogTexts();
        EXPECT_EQ(dialog.lookIn, "Look in:") << c.what;
        EXPECT_EQ(dialog.fileName, "File &name:") << c.what;
        EXPECT_EQ(dialog.buttons, (QStringList{"&Open", "Cancel"})) << c.what;
    }
}

TEST(MessagesLocale, IsTheCLibrarysMessagesLocale)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows gives the user's locale, whatever the C library's";
#endif
    // Encoding and modifier must not disturb the language: "de_DE.ISO-8859-15@euro" is still
    // German, and "C.UTF-8" is still C.
    const struct
    {
        const char* name;
        QLocale::Language language;
    } cases[] = {
        {"C", QLocale::C},
        {"POSIX", QLocale::C},
        {"C.UTF-8", QLocale::C},
        {"ru_RU.UTF-8", QLocale::Russian},
        {"de_DE.ISO-8859-15@euro", QLocale::German},
    };
    // Locales the system lacks are gathered here rather than ending the test at the first one, so
    // the available ones are still checked; the skip at the end then names the rest.
    std::string missing;
    for (const auto& c : cases) {
        // Lives for one round, so the earlier locale is back before the next name is tried, also
        // after a continue.
        const CLocale locale(c.name);
        if (!locale.isSet()) {
            missing += std::string(" ") + c.name;
            continue;
        }
        EXPECT_EQ(ui::messagesLocale().language(), c.language) << c.name;
    }
    if (!missing.empty())
        GTEST_SKIP() << "not available (LOCPATH is set by ctest):" << missing;
}

} // namespace
