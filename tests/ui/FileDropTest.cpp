/*
 * Checks which dragged data the program takes and what a drop then does. The table test calls
 * ui::acceptableDrop directly with hand-built mime data, while the fixture tests send real drag
 * events to the shown window. There dragOver() sends the enter and move events and keeps the
 * pointer position in m_at, which drop() reuses, so a drag has to come before its drop. Both leave
 * the resulting action in m_action. A count after an accepted drop may finish later, so those
 * tests wait for the report to change before reading it.
 */
#include "ui/FileDrop.h"

#include "../count/TestSupport.h"
#include "FormFixture.h"
#include "documents/ZipBuilder.h"

#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QSysInfo>
#include <QUrl>
#include <QWindow>
#include <filesystem>

namespace {

// The caller owns the data. Drag events and acceptableDrop() get only a raw pointer to it, so it
// has to outlive them.
std::unique_ptr<QMimeData> urlsData(const QList<QUrl>& urls)
{
    auto data = std::make_unique<QMimeData>();
    data->setUrls(urls);
    return data;
}

// Sets text and no URL list, so a path given this way is only words: the table below expects it to
// be refused even when the file exists.
std::unique_ptr<QMimeData> textData(const QString& text)
{
    auto data = std::make_unique<QMimeData>();
    data->setText(text);
    return data;
}

QString hostName()
{
    return QSysInfo::machineHostName();
}

// The file's URL with a host in it, as some desktops write the URLs of their own files.
QUrl urlOnHost(const QString& file, const QString& host)
{
    QUrl url = QUrl::fromLocalFile(file);
    url.setHost(host);
    return url;
}

// The offer used by most cases. It includes a copy, so a good file is taken as a copy even though
// a move is offered too; a move offered alone is refused.
constexpr Qt::DropActions kCopyOrMove = Qt::CopyAction | Qt::MoveAction;

TEST(FileDrop, TakesExistingFilesAndFoldersOfThisMachineAsACopyOrALinkOnly)
{
    TempDir dir;
    const QString file = QString::fromStdString(dir.write("a b.txt", "abc"));
    const QString other = QString::fromStdString(dir.write("b.txt", "abc"));
    // An empty name gives the folder itself with a separator at its end. The folder case expects
    // the path without that last character, hence its chopped(1).
    const QString folder = QString::fromStdString(dir.path(""));
    const QString missing = QString::fromStdString(dir.path("missing.txt"));
    QUrl onHost = QUrl::fromLocalFile(file);
    onHost.setHost(hostName());
    auto both = urlsData({QUrl::fromLocalFile(file)});
    both->setText(file); // file managers offer the path as text as well

    // A row with std::nullopt is a refusal, and its action is only a filler, as the loop compares
    // actions for taken drops alone. One bad URL refuses the whole drop: an existing file together
    // with a missing one gives std::nullopt, not a list of the one good file.
    const struct
    {
        const char* what;
        std::unique_ptr<QMimeData> data;
        Qt::DropActions possible;
        // The outer braces of a value such as {{file}} make the optional and the inner ones the
        // list. The files are expected in the order of their URLs.
        std::optional<QStringList> taken;
        Qt::DropAction action;
    } cases[] = {
        {"a file", urlsData({QUrl::fromLocalFile(file)}), kCopyOrMove, {{file}}, Qt::CopyAction},
        {"a file with its text", std::move(both), kCopyOrMove, {{file}}, Qt::CopyAction},
        {"a file to link",
         urlsData({QUrl::fromLocalFile(file)}),
         Qt::LinkAction,
         {{file}},
         Qt::LinkAction},
        {"a file on localhost",
         urlsData({urlOnHost(file, QStringLiteral("localhost"))}),
         kCopyOrMove,
         {{file}},
         Qt::CopyAction},
        {"a file naming this host", urlsData({onHost}), kCopyOrMove, {{file}}, Qt::CopyAction},
        {"a file only to move", urlsData({QUrl::fromLocalFile(file)}), Qt::MoveAction, std::nullopt,
         Qt::IgnoreAction},
        {"two files",
         urlsData({QUrl::fromLocalFile(file), QUrl::fromLocalFile(other)}),
         kCopyOrMove,
         {{file, other}},
         Qt::CopyAction},
        {"a folder",
         urlsData({QUrl::fromLocalFile(folder)}),
         kCopyOrMove,
         {{folder.chopped(1)}},
         Qt::CopyAction},
        {"a missing file", urlsData({QUrl::fromLocalFile(missing)}), kCopyOrMove, std::nullopt,
         Qt::IgnoreAction},
        {"a missing file among others",
         urlsData({QUrl::fromLocalFile(file), QUrl::fromLocalFile(missing)}), kCopyOrMove,
         std::nullopt, Qt::IgnoreAction},
        {"a web address among files",
         urlsData({QUrl::fromLocalFile(file), QUrl(QStringLiteral("https://quorvix.test/a.txt"))}),
         kCopyOrMove, std::nullopt, Qt::IgnoreAction},
        {"a web address", urlsData({QUrl(QStringLiteral("https://quorvix.test/a.txt"))}),
         kCopyOrMove, std::nullopt, Qt::IgnoreAction},
        {"a file of another host",
         urlsData({urlOnHost(file, QStringLiteral("elsewhere.quorvix.test"))}), kCopyOrMove,
         std::nullopt, Qt::IgnoreAction},
        {"plain text naming a file", textData(file), kCopyOrMove, std::nullopt, Qt::IgnoreAction},
        {"nothing", std::make_unique<QMimeData>(), kCopyOrMove, std::nullopt, Qt::IgnoreAction},
    };
    for (const auto& c : cases) {
        const std::optional<ui::FileDrop> drop = ui::acceptableDrop(c.data.get(), c.possible);
        // Has to be an ASSERT: if a drop came back where none was expected, going on would
        // dereference the empty c.taken below.
        ASSERT_EQ(drop.has_value(), c.taken.has_value()) << c.what;
        if (drop) {
            EXPECT_EQ(drop->files, *c.taken) << c.what;
            EXPECT_EQ(drop->action, c.action) << c.what;
        }
    }
}

// Drags over the real window as a file manager's drag reaches it: through the window's own
// handling, which picks the control under the pointer (or the first of its parents that takes
// drops) and hands it the events.
class FileDropOnTheWindow : public FormFixture
{
protected:
    // Enters the window and moves to the middle of the named control; true when both were
    // answered with a drop the window would take (the cursor shows it can be dropped).
    bool dragOver(const QMimeData& data, const char* control, Qt::DropActions possible)
    {
        QWidget* target = child<QWidget>(control);
        // A control on the tab page behind is not visible, so callers bring its page to the front
        // before dragging over it.
        EXPECT_TRUE(target->isVisible()) << control;
        // The position is in the form's coordinates, which are also those of its window handle,
        // since the form is a top-level window. It is kept for the drop that follows.
        m_at = target->mapTo(form.get(), target->rect().center());
        QDragEnterEvent enter(m_at, possible, &data, Qt::LeftButton, Qt::NoModifier);
        // Goes to the window handle rather than to the control, so that Qt's own search for a drop
        // target takes part. The handle exists only once the form has been shown.
        QCoreApplication::sendEvent(form->windowHandle(), &enter);
        QDragMoveEvent move(m_at, possible, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(form->windowHandle(), &move);
        m_action = move.dropAction();
        return enter.isAccepted() && move.isAccepted();
    }

    // Lets go at the point where dragOver() last stood. The event is sent even if the drag was
    // refused, which lets a test check that such a drop changes nothing.
    void drop(const QMimeData& data, Qt::DropActions possible)
    {
        QDropEvent dropped(m_at, possible, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(form->windowHandle(), &dropped);
        // A drop event starts out with an action proposed from the possible ones, so dropAction()
        // alone could name a copy for a drop nobody took. A refused drop is therefore recorded as
        // IgnoreAction.
        m_action = dropped.isAccepted() ? dropped.dropAction() : Qt::IgnoreAction;
    }

    QPoint m_at;
    // The answer to the latest event: what the move event proposed after dragOver(), what was
    // really done after drop().
    Qt::DropAction m_action = Qt::IgnoreAction;
};

// Repeats one drop over four controls on both pages. Every round must choose the file source, fill
// in the name, turn to the result page and report 3 characters for "abc".
TEST_F(FileDropOnTheWindow, OneFileDroppedAnywhereIsCountedAsTheOpenButtonWould)
{
    TempDir dir;
    const QString file = QString::fromStdString(dir.write("dropped.txt", "abc"));
    const auto data = urlsData({QUrl::fromLocalFile(file)});
    show();
    auto* memo = child<QPlainTextEdit>("Memo");
    auto* pages = child<QTabWidget>("PageControl");
    // The clipboard is the source at first; the file name field, which would take dragged
    // text, and the report, which would refuse it, are both under the pointer in turn.
    const struct
    {
        const char* control;
        int page;
    } places[] = {{"bbGo", 0}, {"eFileName", 0}, {"ceCost", 0}, {"Memo", 1}};
    for (const auto& place : places) {
        // Each round ends with the same report, so a marker text is put in first; without it the
        // wait below would be satisfied by the previous round's result. The page is set anew as
        // well, because a count leaves the result page in front.
        memo->setPlainText("old report");
        pages->setCurrentIndex(place.page);
        ASSERT_TRUE(dragOver(*data, place.control, kCopyOrMove)) << place.control;
        EXPECT_EQ(m_action, Qt::CopyAction) << "a move would let the source delete the file";
        drop(*data, kCopyOrMove);
        EXPECT_EQ(m_action, Qt::CopyAction) << place.control;
        EXPECT_TRUE(QTest::qWaitFor([&] { return memo->toPlainText() != "old report"; }))
            << "no count after a drop on " << place.control;
        EXPECT_TRUE(child<QRadioButton>("rbFile")->isChecked());
        EXPECT_EQ(child<QLineEdit>("eFileName")->text(), file);
        EXPECT_EQ(pages->currentIndex(), 1);
        EXPECT_EQ(report(), (QStringList{"Файл: " + file, "Найдено символов: 3"})) << place.control;
    }
    // The open button is on the first page, so that page is brought back before the click. The
    // scripted dialog records its preselected file and, with nextFile unset, answers that nothing
    // was chosen.
    pages->setCurrentIndex(0);
    QTest::mouseClick(child<QToolButton>("sbOpen"), Qt::LeftButton);
    EXPECT_EQ(QDir::toNativeSeparators(dialogPrefill.value(0)), file)
        << "the open dialog opens on the dropped file";
}

TEST_F(FileDropOnTheWindow, SeveralFilesAndAFolderDroppedAreCountedEachWithTheirTotal)
{
    TempDir dir;
    // The folder has to exist before the two chapter files are written into it.
    std::filesystem::create_directories(dir.path("chapters"));
    const QString first = QString::fromStdString(dir.write("first one.txt", "abc"));
    dir.write("chapters/1.txt", "de");
    dir.write("chapters/2.txt", "f");
    const QString chapters = QString::fromStdString(dir.path("chapters"));
    const auto data = urlsData({QUrl::fromLocalFile(first), QUrl::fromLocalFile(chapters)});
    show();
    ASSERT_TRUE(dragOver(*data, "bbGo", kCopyOrMove));
    drop(*data, kCopyOrMove);
    EXPECT_EQ(m_action, Qt::CopyAction);
    // An empty memo splits into one empty line, so more than one line means that a report has
    // arrived.
    EXPECT_TRUE(QTest::qWaitFor([&] { return report().size() > 1; }));
    // With several names in the field each is put in quotes, which keeps the space inside "first
    // one.txt" from reading as a gap between two names.
    EXPECT_EQ(child<QLineEdit>("eFileName")->text(), '"' + first + "\" \"" + chapters + '"');
    // A file dropped itself is listed by its full path, one found in a dropped folder by a path
    // that starts at the folder's name. The total is 3 + 2 + 1 = 6 characters in 3 files.
    EXPECT_EQ(report(), (QStringList{first + "\t3", QDir::toNativeSeparators("chapters/1.txt\t2"),
                                     QDir::toNativeSeparators("chapters/2.txt\t1"), "Файлов: 3",
                                     "Найдено символов: 6"}));
}

TEST_F(FileDropOnTheWindow, ADroppedArchiveIsCountedEntryByEntry)
{
    TempDir dir;
    documents::test::ZipBuilder zip;
    zip.add("ch1.txt", "abc").add("ch2.txt", "de");
    const QString archive = QString::fromStdString(dir.write("job.zip", zip.bytes()));
    const QString other = QString::fromStdString(dir.write("other.txt", "f"));
    const auto data = urlsData({QUrl::fromLocalFile(archive), QUrl::fromLocalFile(other)});
    show();
    ASSERT_TRUE(dragOver(*data, "bbGo", kCopyOrMove));
    drop(*data, kCopyOrMove);
    EXPECT_TRUE(QTest::qWaitFor([&] { return report().size() > 1; }));
    // Two files are dropped but three are counted: the archive gives way to its two entries, each
    // named by the archive's path and its own, so 3 + 2 + 1 = 6.
    EXPECT_EQ(report(), (QStringList{archive + QString::fromStdString(nativePath("/ch1.txt\t3")),
                                     archive + QString::fromStdString(nativePath("/ch2.txt\t2")),
                                     other + "\t1", "Файлов: 3", "Найдено символов: 6"}));
}

TEST_F(FileDropOnTheWindow, AnythingButLocalFilesIsRefusedWhileDraggedAndChangesNothing)
{
    TempDir dir;
    const QString file = QString::fromStdString(dir.write("a.txt", "abc"));
    const struct
    {
        const char* what;
        std::unique_ptr<QMimeData> data;
        Qt::DropActions possible;
    } drags[] = {
        {"a file and a missing one",
         urlsData({QUrl::fromLocalFile(file),
                   QUrl::fromLocalFile(QString::fromStdString(dir.path("gone.txt")))}),
         kCopyOrMove},
        {"a web address", urlsData({QUrl(QStringLiteral("https://quorvix.test/a.txt"))}),
         kCopyOrMove},
        {"plain text", textData(QStringLiteral("some words")), kCopyOrMove},
        {"a file only to move", urlsData({QUrl::fromLocalFile(file)}), Qt::MoveAction},
    };
    // Among these are fields where text can be typed, and which might take dragged text by
    // themselves; they have to refuse it too.
    const struct
    {
        const char* control;
        int page;
    } places[] = {{"eFileName", 0}, {"ceCost", 0}, {"rseFor", 0}, {"bbGo", 0}, {"Memo", 1}};
    show();
    // Gives the name field a known text, so that anything a refused drop inserted or replaced
    // there would show.
    chooseFileSource(QStringLiteral("kept.txt"));
    auto* memo = child<QPlainTextEdit>("Memo");
    auto* pages = child<QTabWidget>("PageControl");
    for (const auto& drag : drags) {
        for (const auto& place : places) {
            memo->setPlainText("old report");
            pages->setCurrentIndex(place.page);
            EXPECT_FALSE(dragOver(*drag.data, place.control, drag.possible))
                << drag.what << " over " << place.control;
            drop(*drag.data, drag.possible);
            EXPECT_EQ(m_action, Qt::IgnoreAction) << drag.what << " on " << place.control;
            // There is no change to wait for here, so events already queued by the drop are run
            // first; otherwise a count about to start could be missed by the checks below.
            QCoreApplication::processEvents();
            EXPECT_EQ(memo->toPlainText(), "old report") << drag.what << " on " << place.control;
            EXPECT_EQ(pages->currentIndex(), place.page);
            EXPECT_EQ(child<QLineEdit>("eFileName")->text(), "kept.txt") << drag.what;
            // The price starts empty and the spin field at 1000. Either would differ if the
            // dragged text had landed in it.
            EXPECT_EQ(child<ui::CurrencyEdit>("ceCost")->numberText(), "");
            EXPECT_EQ(child<ui::SpinEdit>("rseFor")->text(), "1000") << drag.what;
        }
    }
}

} // namespace
