#include "../count/TestSupport.h"
#include "FormFixture.h"
#include "TestMain.h"
#include "cli/CommandLine.h"
#include "documents/ZipBuilder.h"
#include "ui/ErrorBox.h"
#include "ui/Program.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QDir>
#include <QFontMetrics>
#include <QListView>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

namespace {

// Adds two set-ups to the fixture: a run long enough to be interrupted, and an open dialog
// answered from inside its own event loop. The folder is a member, so the long file outlasts the
// helper that writes it.
class Unit1 : public FormFixture
{
protected:
    // 4 << 20 is 4194304, the number several tests below expect in the report as text; the two
    // have to change together.
    static constexpr int kLongFileSize = 4 << 20;

    // Shows the window with a long file of one repeated byte chosen, handling its messages
    // after every stretch, so a test can act in the middle of a run.
    QString showCountingALongFile(char fill)
    {
        // The fill byte decides what is counted: with spaces skipped, a file of 'x' gives 4194304
        // and one of ' ' gives nothing.
        const QString file =
            QString::fromStdString(m_dir.write("long.txt", std::string(kLongFileSize, fill)));
        // With both intervals at zero no stretch is too short to be followed by message handling;
        // with longer ones a quick machine could finish the file before the test's timer fires.
        runIo.tickInterval = std::chrono::nanoseconds(0);
        runIo.progressInterval = std::chrono::nanoseconds(0);
        show();
        chooseFileSource(file);
        return file;
    }

    // Shows the window with the desktop's own open dialog and answers it as a user does: in
    // folder, once it lists its rows, types names and presses Open.
    void pickInTheOpenDialog(const std::string& folder, int rows, const QString& typed)
    {
        // Everything but the file chooser stays the fixture's, so errors and opened links are
        // still recorded instead of reaching the desktop.
        TForm1Services desktop = services();
        desktop.chooseFile = TForm1Services::desktop().chooseFile;
        form = std::make_unique<TForm1>(regional(), desktop);
        form->show();
        // A failed ASSERT returns from this helper alone, which is why it has to return void; the
        // calling test then goes on to its own checks.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        QTest::mouseClick(child<QRadioButton>("rbFile"), Qt::LeftButton);
        // Has to be armed before sbOpen is clicked, because that click does not return while the
        // dialog is open. The lambda runs inside the dialog's event loop, so the locals and
        // parameters it captures by reference are still alive.
        QTimer::singleShot(0, form.get(), [&] {
            auto* dialog = form->findChild<QFileDialog*>(QStringLiteral("OpenDialog"));
            ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->isVisible(); }));
            dialog->setDirectory(QString::fromStdString(folder));
            // The dialog lists a folder on a thread of its own; names are picked once it shows
            // them.
            auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
            // rows is what the dialog lists under its current filter, subfolders included, not the
            // number of files in the folder.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return list->model()->rowCount(list->rootIndex()) == rows; }));
            // listView and fileNameEdit are object names inside Qt's own widget dialog, not names
            // of this program; a native dialog would have no such children.
            dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(typed);
            QTest::mouseClick(
                dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open),
                Qt::LeftButton);
            // A dialog left open (one that went into a folder instead) is closed, so the test
            // fails, not hangs.
            if (dialog->isVisible())
                dialog->reject();
        });
        QTest::mouseClick(child<QToolButton>("sbOpen"), Qt::LeftButton);
    }

private:
    TempDir m_dir;
};

// Fixes the captions, defaults and fonts the window has before anything is touched. The clipboard
// is the source at the start, hence the hidden file name and open button.
TEST_F(Unit1, StartsInTheDesignedState)
{
    TForm1& f = show();
    EXPECT_EQ(f.windowTitle(), "Quorvix");
    EXPECT_EQ(child<QTabWidget>("PageControl")->currentIndex(), 0);
    EXPECT_EQ(child<QTabWidget>("PageControl")->tabText(0), "Файл");
    EXPECT_EQ(child<QTabWidget>("PageControl")->tabText(1), "Результат");
    EXPECT_TRUE(child<QRadioButton>("rbBuffer")->isChecked());
    EXPECT_FALSE(child<QRadioButton>("rbFile")->isChecked());
    EXPECT_FALSE(child<QLineEdit>("eFileName")->isVisible());
    EXPECT_TRUE(child<QLineEdit>("eFileName")->text().isEmpty());
    EXPECT_FALSE(child<QToolButton>("sbOpen")->isVisible());
    EXPECT_TRUE(child<QCheckBox>("cbPassSpace")->isChecked());
    EXPECT_EQ(child<ui::CurrencyEdit>("ceCost")->value(), 0.0L);
    EXPECT_EQ(child<ui::SpinEdit>("rseFor")->text(), "1000");
    EXPECT_TRUE(child<QPlainTextEdit>("Memo")->toPlainText().isEmpty());
    EXPECT_TRUE(child<QPlainTextEdit>("Memo")->isReadOnly());
    EXPECT_EQ(child<QProgressBar>("ProgressBar")->minimum(), 0);
    EXPECT_EQ(child<QProgressBar>("ProgressBar")->maximum(), 100);
    EXPECT_EQ(child<QProgressBar>("ProgressBar")->value(), 0);
    EXPECT_TRUE(f.font().bold());
    EXPECT_FALSE(child<QLabel>("Label4")->font().bold());
    EXPECT_FALSE(child<QLabel>("Label5")->font().bold());
    EXPECT_FALSE(child<ui::LinkLabel>("Label6")->font().bold());
    // The caption has several lines and the first is compared alone; the space after the version
    // belongs to it.
    EXPECT_EQ(child<QLabel>("Label3")->text().section('\n', 0, 0), "Quorvix v1.1 ");
    EXPECT_EQ(child<QLabel>("Label4")->text(),
              "Подсчет количества\nсимволов в \nфайле или буфере обмена.");
}

// The design is 638 by 169 with text 13 high. The ratio is taken from the real width and has to
// explain the other places: at 1.5, bbGo would stand at 696, 120 and measure 194 by 62. Text 26
// high would need a ratio of at least 2, so a width of at least 1276.
TEST_F(Unit1, ScalesTheWindowAndAllItsPlacesByOneRatioAtLeastTheTextHeights)
{
    TForm1& f = show();
    const double scale = f.width() / 638.0;
    // The small term absorbs floating-point error when the two ratios are equal.
    EXPECT_GE(scale + 1e-9, QFontMetrics(f.font()).height() / 13.0);
    EXPECT_NEAR(f.height(), 169 * scale, 1.0);
    EXPECT_EQ(f.minimumSize(), f.maximumSize()) << "the window is not resizable";
    EXPECT_EQ(
        child<QPushButton>("bbGo")->geometry(),
        QRect(qRound(464 * scale), qRound(80 * scale), qRound(129 * scale), qRound(41 * scale)));
    EXPECT_EQ(child<QProgressBar>("ProgressBar")->geometry().top(), qRound(161 * scale));
}

TEST_F(Unit1, EveryControlHasAnAccessibleName)
{
    show();
    for (const char* name :
         {"sbOpen", "Label1", "Label2", "Label3", "Label4", "Label5", "Label6", "eFileName", "bbGo",
          "cbPassSpace", "ceCost", "rseFor", "Memo", "rbFile", "rbBuffer", "ProgressBar"})
        EXPECT_FALSE(child<QWidget>(name)->accessibleName().isEmpty()) << name;
    EXPECT_EQ(child<QWidget>("eFileName")->accessibleName(), "Имя файла");
    EXPECT_EQ(child<QWidget>("ceCost")->accessibleName(), "Цена");
    EXPECT_EQ(child<QWidget>("rseFor")->accessibleName(), "Количество знаков");
    EXPECT_EQ(child<QWidget>("Memo")->accessibleName(), "Отчёт");
}

TEST_F(Unit1, TabGoesThroughTheFirstPageInTheDesignedOrder)
{
    show();
    QTest::mouseClick(child<QRadioButton>("rbFile"), Qt::LeftButton);
    // The designed names are picked out of the focus chain, which also holds inner widgets such as
    // the tab bar, so their relative order is what counts.
    const QStringList designed{"eFileName", "bbGo",   "cbPassSpace", "ceCost",
                               "rseFor",    "rbFile", "rbBuffer"};
    QStringList order;
    QWidget* w = child<QWidget>("eFileName");
    // The chain is a ring. The limit of 100 steps ends the walk if a name is missing, and the
    // comparison below then fails instead of the loop hanging.
    for (int i = 0; i < 100 && order.size() < designed.size(); ++i, w = w->nextInFocusChain())
        if (designed.contains(w->objectName()) && !order.contains(w->objectName()))
            order << w->objectName();
    EXPECT_EQ(order, designed);
}

TEST_F(Unit1, ShowingTheResultPageMovesTheFocusFromTheFirstPageToTheReport)
{
    show();
    auto* option = child<QCheckBox>("cbPassSpace");
    option->setFocus();
    // Focus may arrive with a later window event, so it is awaited; without it the check at the
    // end would not show that the focus had moved.
    ASSERT_TRUE(QTest::qWaitFor([&] { return option->hasFocus(); }));
    QGuiApplication::clipboard()->setText("abc");
    clickGo();
    EXPECT_TRUE(child<QPlainTextEdit>("Memo")->hasFocus());
}

TEST_F(Unit1, TheSourceButtonsShowAndHideTheFileNameWhichKeepsItsText)
{
    show();
    auto* rbFile = child<QRadioButton>("rbFile");
    auto* rbBuffer = child<QRadioButton>("rbBuffer");
    auto* name = child<QLineEdit>("eFileName");
    QTest::mouseClick(rbFile, Qt::LeftButton);
    EXPECT_TRUE(name->isVisible());
    EXPECT_TRUE(child<QToolButton>("sbOpen")->isVisible());
    QTest::keyClicks(name, "notes.txt");
    QTest::mouseClick(rbBuffer, Qt::LeftButton);
    EXPECT_FALSE(name->isVisible());
    EXPECT_FALSE(child<QToolButton>("sbOpen")->isVisible());
    EXPECT_FALSE(rbFile->isChecked());
    QTest::mouseClick(rbFile, Qt::LeftButton);
    EXPECT_TRUE(name->isVisible());
    EXPECT_EQ(name->text(), "notes.txt");
}

// The report is refilled before each key, so both the first and the second character have to empty
// it. Setting the text it already has is no change and has to leave the report alone.
TEST_F(Unit1, EachChangeOfTheFileNameEmptiesTheReportButTheSameTextDoesNot)
{
    show();
    auto* memo = child<QPlainTextEdit>("Memo");
    auto* name = child<QLineEdit>("eFileName");
    QTest::mouseClick(child<QRadioButton>("rbFile"), Qt::LeftButton);
    for (const char* key : {"a", "b"}) {
        memo->setPlainText("old report");
        QTest::keyClicks(name, key);
        EXPECT_TRUE(memo->toPlainText().isEmpty()) << "typing " << key;
    }
    memo->setPlainText("old report");
    name->setText(name->text());
    EXPECT_EQ(memo->toPlainText(), "old report");
}

// Six letters and three make 9, as the space is skipped and the line end is not counted. A price
// of 100 for 4 characters is 25 for one, and 9 times 25 gives the total of 225.
TEST_F(Unit1, CountsARealFileAndShowsTheReportOnTheResultPage)
{
    TempDir dir;
    const QString file = QString::fromStdString(dir.write("ru.txt", "Привет мир\r\n"));
    show();
    chooseFileSource(file);
    QTest::keyClicks(child<ui::CurrencyEdit>("ceCost"), "100");
    auto* blockSize = child<ui::SpinEdit>("rseFor");
    // Replaces the whole text, where typed keys would have been mixed with the 1000 the field
    // starts with.
    blockSize->setText("4");
    clickGo();
    EXPECT_EQ(child<QTabWidget>("PageControl")->currentIndex(), 1);
    EXPECT_EQ(report(), (QStringList{"Файл: " + file, "Найдено символов: 9",
                                     "Стоимость одного символа: 25", "-----", "Итого: 225р"}));
    EXPECT_EQ(child<QProgressBar>("ProgressBar")->value(), 0);
}

// The same documents the core's tests count, through the open button of the real window.
TEST_F(Unit1, TheOpenButtonCountsADocumentAsItsText)
{
    // The end of the report is compared, not its beginning, and its length varies: one line for a
    // counted document, two for the locked one.
    const struct
    {
        const char* document;
        QStringList endOfReport;
    } cases[] = {
        // The characters of letter-docx.txt and body.txt beside them, spaces skipped.
        {"office/letter.docx", {"Найдено символов: 280"}},
        {"rtf/body.rtf", {"Найдено символов: 260"}},
        {"pdf/locked.pdf", {"Документ защищён паролем.", "Ошибка !"}},
    };
    show();
    QTest::mouseClick(child<QRadioButton>("rbFile"), Qt::LeftButton);
    // The same window takes the documents one after another, so a failure or a count left from one
    // must not spoil the end of the next report.
    for (const auto& c : cases) {
        nextFile = QString(QUORVIX_TEST_DATA) + "/" + c.document;
        QTest::mouseClick(child<QToolButton>("sbOpen"), Qt::LeftButton);
        const QStringList shown = report();
        EXPECT_EQ(shown.mid(shown.size() - c.endOfReport.size()), c.endOfReport) << c.document;
    }
}

// The desktop's own dialog service, answered as a user picks two files in it.
TEST_F(Unit1, SeveralFilesPickedInTheOpenDialogAreCountedEachWithTheirTotal)
{
    TempDir dir;
    const QString first = QString::fromStdString(dir.write("a b.txt", "abc"));
    const QString second = QString::fromStdString(dir.write("c.txt", "de"));
    // Names are quoted because one holds a space, and the file name field has to quote the full
    // paths likewise. The two rows awaited are the two files; 3 and 2 characters give the total of
    // 5.
    pickInTheOpenDialog(dir.path(""), 2, QStringLiteral("\"a b.txt\" \"c.txt\""));
    EXPECT_EQ(child<QLineEdit>("eFileName")->text(), '"' + first + "\" \"" + second + '"');
    EXPECT_EQ(report(),
              (QStringList{first + "\t3", second + "\t2", "Файлов: 2", "Найдено символов: 5"}));
}

// Open with a folder named (or selected) chooses the folder, whose files are counted.
TEST_F(Unit1, AFolderPickedInTheOpenDialogIsCountedFileByFile)
{
    // other.txt lies beside the chosen folder and must stay out of the count: the total is 3 + 2 =
    // 5, not 8. It does count as a row of the dialog, together with job, hence the 2 passed below.
    TempDir dir;
    std::filesystem::create_directories(dir.path("job/sub"));
    dir.write("job/a.txt", "abc");
    dir.write("job/sub/b.txt", "de");
    dir.write("other.txt", "fgh");
    const QString folder = QString::fromStdString(dir.path("job"));
    pickInTheOpenDialog(dir.path(""), 2, QStringLiteral("job"));
    EXPECT_EQ(child<QLineEdit>("eFileName")->text(), folder);
    EXPECT_EQ(report(), (QStringList{"a.txt\t3", QDir::toNativeSeparators("sub/b.txt") + "\t2",
                                     "Файлов: 2", "Найдено символов: 5"}));
}

// A zip a client sent, chosen through the open dialog's seam: its entries counted as a folder's.
TEST_F(Unit1, AnArchiveChosenInTheOpenDialogIsCountedEntryByEntry)
{
    TempDir dir;
    documents::test::ZipBuilder zip;
    zip.add("sub/b.txt", "de").add("a.txt", "abc").add(".hidden.txt", "x");
    nextFile = QString::fromStdString(dir.write("job.zip", zip.bytes()));
    show();
    QTest::mouseClick(child<QRadioButton>("rbFile"), Qt::LeftButton);
    QTest::mouseClick(child<QToolButton>("sbOpen"), Qt::LeftButton);
    EXPECT_EQ(child<QLineEdit>("eFileName")->text(), *nextFile);
    EXPECT_EQ(report(), (QStringList{QString::fromStdString(nativePath("job.zip/a.txt\t3")),
                                     QString::fromStdString(nativePath("job.zip/sub/b.txt\t2")),
                                     "Файлов: 2", "Найдено символов: 5"}));
}

// The desktop's own dialog offers zip archives among the documents, and picking one counts its
// entries.
TEST_F(Unit1, TheOpenDialogOffersZipArchivesAmongTheDocuments)
{
    TempDir dir;
    documents::test::ZipBuilder zip;
    zip.add("a.txt", "abc");
    dir.write("job.zip", zip.bytes());
    // The dialog starts on the *.txt filter, which leaves job.zip out of the rows, so 0 are
    // awaited; a typed name needs no row.
    pickInTheOpenDialog(dir.path(""), 0, QStringLiteral("job.zip"));
    // The dialog remains a child of the form after it closes, so its filters can still be read.
    const auto* dialog = form->findChild<QFileDialog*>(QStringLiteral("OpenDialog"));
    ASSERT_NE(dialog, nullptr);
    const QStringList filters = dialog->nameFilters();
    // The leading space in the pattern means *.zip has to be a further entry of the documents
    // filter, not a filter of its own.
    EXPECT_TRUE(std::any_of(filters.begin(), filters.end(), [](const QString& filter) {
        return filter.startsWith(QStringLiteral("Документы (")) &&
               filter.contains(QStringLiteral(" *.zip"));
    })) << filters.join('|').toStdString();
    EXPECT_EQ(report(), (QStringList{QString::fromStdString(nativePath("job.zip/a.txt\t3")),
                                     "Файлов: 1", "Найдено символов: 3"}));
}

// A translator's whole job at once, as the window ships: the window handles its messages all
// through the run, and the report fills as the files are counted, not only at the end.
TEST_F(Unit1, AFolderOfTenThousandFilesIsCountedWithTheWindowLive)
{
    constexpr int kFiles = 10000;
    TempDir dir;
    std::filesystem::create_directory(dir.path("job"));
    QStringList expected;
    long long total = 0;
    for (int i = 0; i < kFiles; ++i) {
        // Padding to five digits makes the order of names equal the order of numbers (00009 before
        // 00010), so the expected lines can be built in the loop's order.
        const std::string name = QString::asprintf("%05d.txt", i).toStdString();
        const std::string text = std::string(static_cast<std::size_t>(i % 97), 'x') + " з\r\n";
        dir.write("job/" + name, text);
        // The x's and the one Cyrillic letter count; the space and the line end do not. File 100
        // has 100 % 97 = 3 x's and so counts 4. The Cyrillic letter takes two bytes in UTF-8,
        // which would show if bytes were counted.
        const int count = i % 97 + 1;
        expected << QString::fromStdString(name) + '\t' + QString::number(count);
        total += count;
    }
    expected << QStringLiteral("Файлов: %1").arg(kFiles)
             << QStringLiteral("Найдено символов: %1").arg(total);
    show();
    chooseFileSource(QString::fromStdString(dir.path("job")));
    QPlainTextEdit* memo = child<QPlainTextEdit>("Memo");
    int rounds = 0;
    std::vector<int> linesSeen;
    // An interval of zero makes the timer fire whenever the event loop is run, so each tick is
    // proof that the window handled messages, and a chance to look at the half-filled report.
    QTimer rounder;
    rounder.setInterval(0);
    QObject::connect(&rounder, &QTimer::timeout, [&] {
        ++rounds;
        // An empty document still has one block, so it is recorded as 0 lines; otherwise the empty
        // report would pass for a first line.
        linesSeen.push_back(memo->document()->isEmpty() ? 0 : memo->document()->blockCount());
    });
    rounder.start();
    clickGo();
    rounder.stop();
    EXPECT_EQ(report(), expected);
    EXPECT_GT(rounds, 1) << "no messages were handled while the files were counted";
    // The finished report has 10002 lines with its two totals. A sample from 1 to 9999 can
    // therefore come only from a report still being filled.
    EXPECT_NE(std::find_if(linesSeen.begin(), linesSeen.end(),
                           [](int lines) { return lines > 0 && lines < kFiles; }),
              linesSeen.end())
        << "the report showed no file's line before the end";
}

TEST_F(Unit1, AFileThatCannotBeOpenedReportsTheErrorOnTheResultPage)
{
    TempDir dir;
    show();
    chooseFileSource(QString::fromStdString(dir.path("missing.txt")));
    clickGo();
    EXPECT_EQ(child<QTabWidget>("PageControl")->currentIndex(), 1);
    EXPECT_EQ(report(), QStringList{"Ошибка !"});
}

TEST_F(Unit1, TheOpenButtonCountsTheChosenFileEveryTime)
{
    TempDir dir;
    const QString file = QString::fromStdString(dir.write("a.txt", "abc"));
    show();
    QTest::mouseClick(child<QRadioButton>("rbFile"), Qt::LeftButton);
    nextFile = file;
    // The second round picks the same file again. The old text and the first page are put back so
    // that an unchanged file name cannot pass for a fresh count.
    for (int round = 0; round < 2; ++round) {
        child<QPlainTextEdit>("Memo")->setPlainText("old report");
        child<QTabWidget>("PageControl")->setCurrentIndex(0);
        QTest::mouseClick(child<QToolButton>("sbOpen"), Qt::LeftButton);
        EXPECT_EQ(child<QLineEdit>("eFileName")->text(), file);
        EXPECT_EQ(child<QTabWidget>("PageControl")->currentIndex(), 1);
        EXPECT_EQ(report(), (QStringList{"Файл: " + file, "Найдено символов: 3"}))
            << "round " << round;
    }
    // Has to stop the test on a mismatch, since the lines below index the list up to 2.
    ASSERT_EQ(dialogFilters.size(), 3);
    EXPECT_EQ(dialogFilters[0], "*.txt") << "text files first, as always";
    // Splitting at spaces and brackets compares whole patterns; a plain search for *.doc would
    // already be satisfied by *.docx.
    for (const char* document : {"*.docx", "*.xlsx", "*.pptx", "*.odt", "*.rtf", "*.pdf", "*.doc"})
        EXPECT_TRUE(dialogFilters[1].split(QRegularExpression("[ ()]")).contains(document))
            << document;
    EXPECT_EQ(dialogFilters[2], "Все файлы (*)");
    EXPECT_EQ(QDir::toNativeSeparators(dialogPrefill.value(0)), file)
        << "the dialog opens on the last chosen file";
}

TEST_F(Unit1, ACancelledOpenDialogChangesNothing)
{
    show();
    QTest::mouseClick(child<QRadioButton>("rbFile"), Qt::LeftButton);
    child<QPlainTextEdit>("Memo")->setPlainText("old report");
    // An empty optional is the answer of a cancelled dialog.
    nextFile.reset();
    QTest::mouseClick(child<QToolButton>("sbOpen"), Qt::LeftButton);
    EXPECT_EQ(child<QPlainTextEdit>("Memo")->toPlainText(), "old report");
    EXPECT_EQ(child<QTabWidget>("PageControl")->currentIndex(), 0);
}

// Three letters of the first line and six of the second make 9. The second count meets a cleared
// clipboard and has to replace the first report with the error, not add to it.
TEST_F(Unit1, CountsTheClipboardText)
{
    show();
    QGuiApplication::clipboard()->setText("ab c\r\nПривет");
    clickGo();
    EXPECT_EQ(report(), (QStringList{"Буфер обмена.", "Найдено символов: 9"}));
    QGuiApplication::clipboard()->clear();
    clickGo();
    EXPECT_EQ(report(), (QStringList{"Буфер обмена.", "Не содержит текст.", "Ошибка !"}));
}

// The timer fires while the outer run handles messages, and the nested click then counts the whole
// file before the outer run goes on. Both write to the same report.
TEST_F(Unit1, AClickOfCountDuringARunRunsANestedCount)
{
    const QString file = showCountingALongFile('x');
    bool clicked = false;
    QTimer::singleShot(0, form.get(), [&] {
        clicked = true;
        clickGo();
    });
    clickGo();
    EXPECT_TRUE(clicked);
    const QStringList one{"Файл: " + file, "Найдено символов: 4194304"};
    EXPECT_EQ(report(), one + one) << "the outer run appends its lines after the nested report";
}

// The run starts with spaces skipped, so the stretches before the click add nothing and those
// after it add their full length. The result has to lie strictly between 0 and 4194304, which
// shows that the option is read during the run, not once at its start.
TEST_F(Unit1, SkipSpacesChangedDuringARunAppliesFromThenOn)
{
    showCountingALongFile(' ');
    QTimer::singleShot(0, form.get(),
                       [&] { QTest::mouseClick(child<QCheckBox>("cbPassSpace"), Qt::LeftButton); });
    clickGo();
    // Takes the third word of the report's second line. A missing line or a text that is no number
    // becomes 0 and fails the next check.
    const long long found = report().value(1).section(' ', 2).toLongLong();
    EXPECT_GT(found, 0);
    EXPECT_LT(found, kLongFileSize);
}

// The close request is put off, not dropped: the window is still visible right after close(), the
// count is complete, and the window is gone by the time clickGo returns.
TEST_F(Unit1, ClosingDuringARunLetsTheRunFinishThenCloses)
{
    showCountingALongFile('x');
    bool visibleAfterClose = false;
    QTimer::singleShot(0, form.get(), [&] {
        form->close();
        visibleAfterClose = form->isVisible();
    });
    clickGo();
    EXPECT_TRUE(visibleAfterClose) << "the window stays while the run goes on";
    EXPECT_EQ(report().value(1), "Найдено символов: 4194304");
    EXPECT_FALSE(form->isVisible());
}

// Nothing is ever written to the fifo, so no data can end this run; closing has to break it off
// with an error. This differs from a regular file, whose count is finished first.
TEST_F(Unit1, ClosingWhileAFifoHasNoWriterEndsTheRun)
{
#ifdef _WIN32
    GTEST_SKIP() << kNoFifos;
#else
    TempDir dir;
    const std::string fifo = dir.path("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    show();
    chooseFileSource(QString::fromStdString(fifo));
    // The 50 ms let the run begin and wait on the fifo before the window is closed.
    QTimer::singleShot(50, form.get(), [&] { form->close(); });
    clickGo();
    EXPECT_EQ(report(), QStringList{"Ошибка !"});
    EXPECT_FALSE(form->isVisible());
#endif
}

// The values a progress bar had each time it was drawn.
class PaintedValues : public QObject
{
public:
    // The bar is watched, not owned, and has to outlive this object's use of it. Qt drops the
    // filter by itself when this object is destroyed.
    explicit PaintedValues(QProgressBar* bar) : m_bar(bar) { bar->installEventFilter(this); }

    std::vector<int> values;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // A filter sees the event before the bar does, so the value noted is the one about to be
        // drawn.
        if (event->type() == QEvent::Paint)
            values.push_back(m_bar->value());
        // Lets the event go on to the bar; true would swallow it and nothing would be drawn.
        return false;
    }

private:
    QProgressBar* m_bar;
};

TEST_F(Unit1, TheBarIsDrawnPartWayDuringARunAndEmptyAfterIt)
{
    showCountingALongFile('x');
    // A window not yet on the screen gets no paint events, so the filter would have nothing to
    // record.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    auto* bar = child<QProgressBar>("ProgressBar");
    PaintedValues painted(bar);
    clickGo();
    EXPECT_NE(std::find_if(painted.values.begin(), painted.values.end(),
                           [&](int value) { return value > 0 && value < bar->maximum(); }),
              painted.values.end())
        << "the bar was never drawn part way";
    // The empty bar may be painted only on a later pass of the event loop, after clickGo has
    // returned, so the last painted value is awaited.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return !painted.values.empty() && painted.values.back() == 0;
    })) << "the bar was not drawn empty after the run";
}

TEST_F(Unit1, TheProgressBarShowsAnyRangeScaledIntoItsOwn)
{
    show();
    // The calls go through the interface the counting code knows, which takes 64-bit numbers,
    // while the bar holds an int.
    count::Window& window = *form;
    auto* bar = child<QProgressBar>("ProgressBar");
    // Positions outside the range are clamped: 5000 of 1000 gives 1000, and -3 gives 0. A maximum
    // beyond int becomes INT_MAX with the position in proportion, so 2^32 of 2^33 is half,
    // 1073741823. A maximum of 0 becomes 1, as a QProgressBar ranging from 0 to 0 would show a
    // busy indicator.
    const struct
    {
        std::int64_t maximum;
        std::int64_t position;
        int barMaximum;
        int barValue;
    } cases[] = {
        {1000, 250, 1000, 250},
        {1000, 5000, 1000, 1000},
        {1000, -3, 1000, 0},
        {std::int64_t{1} << 33, std::int64_t{1} << 32, INT_MAX, INT_MAX / 2},
        {std::int64_t{1} << 33, std::int64_t{1} << 33, INT_MAX, INT_MAX},
        {0, 0, 1, 0},
    };
    for (const auto& c : cases) {
        window.setProgressMaximum(c.maximum);
        window.setProgressPosition(c.position);
        EXPECT_EQ(bar->maximum(), c.barMaximum) << c.maximum;
        EXPECT_EQ(bar->value(), c.barValue) << c.maximum << " at " << c.position;
    }
}

TEST_F(Unit1, EveryPressOnTheLinkOpensItsCaption)
{
    show();
    auto* link = child<ui::LinkLabel>("Label6");
    QTest::mouseClick(link, Qt::LeftButton);
    QTest::mouseClick(link, Qt::RightButton);
    QTest::mouseClick(link, Qt::MiddleButton);
    // The target opened is the label's own text, once for each of the three buttons.
    EXPECT_EQ(opened, QStringList(3, link->text()));
}

TEST_F(Unit1, EveryCaptionFitsItsControl)
{
    show();
    // Widths are compared with the size hint, which covers the whole caption; heights with one
    // line of the font, as some labels hold several lines.
    for (const char* name : {"Label1", "Label2", "Label3", "Label4", "Label5", "Label6",
                             "cbPassSpace", "rbFile", "rbBuffer", "bbGo"}) {
        const QWidget* control = child<QWidget>(name);
        EXPECT_LE(control->sizeHint().width(), control->width()) << name << " is cut off";
        EXPECT_LE(control->fontMetrics().height(), control->height()) << name;
    }
}

TEST_F(Unit1, AnErrorEscapingAHandlerGoesToTheErrorBoxAndTheWindowGoesOn)
{
    // The throwing services have to be in place before the form is built, so show() is not used
    // here.
    TForm1Services s = services();
    s.openTarget = [](const QString&) { throw std::runtime_error("No application is set"); };
    // The return type has to be spelled out: a body that only throws would be deduced as void and
    // not fit the service.
    s.chooseFile = [](QFileDialog&) -> std::optional<QString> {
        throw std::runtime_error("Dialog failed");
    };
    form = std::make_unique<TForm1>(regional(), s);
    form->show();
    QTest::mouseClick(child<ui::LinkLabel>("Label6"), Qt::LeftButton);
    QTest::mouseClick(child<QRadioButton>("rbFile"), Qt::LeftButton);
    QTest::mouseClick(child<QToolButton>("sbOpen"), Qt::LeftButton);
    EXPECT_EQ(errors, (QStringList{"No application is set", "Dialog failed"}));
    EXPECT_TRUE(form->isVisible());
}

// Throws from its event handler, as any handler might.
class ThrowingObject : public QObject
{
public:
    bool event(QEvent* event) override
    {
        // Other events take the usual path, so the object fails on the one event the test posts.
        if (event->type() == QEvent::User)
            throw std::runtime_error("Handler failed");
        return QObject::event(event);
    }
};

TEST_F(Unit1, AnErrorEscapingAnyEventHandlerIsReportedAndTheProgramGoesOn)
{
    TempDir dir;
    const QString file = QString::fromStdString(dir.write("a.txt", "abc"));
    show();
    // The list belongs to the whole process and may hold entries from earlier tests.
    escapedErrors().clear();
    ThrowingObject thrower;
    // Posted, not sent, so that the exception leaves a handler called by the event loop, not one
    // called by the test itself. Qt takes ownership of the event, hence the new.
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    EXPECT_TRUE(QTest::qWaitFor([] { return !escapedErrors().isEmpty(); }));
    EXPECT_EQ(escapedErrors(), QStringList{"Handler failed"});
    chooseFileSource(file);
    clickGo();
    EXPECT_EQ(report().value(1), "Найдено символов: 3") << "the window still counts";
}

TEST_F(Unit1, LeavingThePriceWithBadTextShowsTheConversionError)
{
    show();
    auto* cost = child<ui::CurrencyEdit>("ceCost");
    cost->setFocus();
    EXPECT_TRUE(QTest::qWaitFor([&] { return cost->hasFocus(); }));
    cost->setText("1e");
    cost->setText("1e+-");
    // Moving the focus away is what makes the price field convert its text. After the error the
    // focus has to come back to the field, as the last check shows.
    child<QPushButton>("bbGo")->setFocus();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !errors.isEmpty(); }));
    EXPECT_EQ(errors.value(0), "'1e+-' is not a valid floating point value");
    EXPECT_TRUE(QTest::qWaitFor([&] { return cost->hasFocus(); }));
}

TEST_F(Unit1, AFileOnTheCommandLineIsCountedAtStartAsTheOpenButtonWould)
{
    TempDir dir;
    const std::string file = dir.write("письмо.txt", "Привет мир\r\n");
    const char* arguments[] = {"quorvix", file.c_str()};
    const cli::CommandLine line = cli::parseCommandLine(2, arguments);
    ASSERT_EQ(line.action, cli::CommandLine::Action::Run);
    form = std::make_unique<TForm1>(regional(), services());
    // The count is not expected to be done when showForm returns, so its report is awaited below.
    ui::showForm(*form, line.files);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    auto* memo = child<QPlainTextEdit>("Memo");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !memo->toPlainText().isEmpty(); }))
        << "no count run at start";
    const QString name = QString::fromStdString(file);
    EXPECT_EQ(report(), (QStringList{"Файл: " + name, "Найдено символов: 9"}));
    EXPECT_EQ(child<QTabWidget>("PageControl")->currentIndex(), 1);
    EXPECT_TRUE(child<QRadioButton>("rbFile")->isChecked());
    EXPECT_EQ(child<QLineEdit>("eFileName")->text(), name);
    // The count has switched to the result page, and isVisible is false for a widget on a hidden
    // page, so the first page is brought back before the checks.
    child<QTabWidget>("PageControl")->setCurrentIndex(0);
    EXPECT_TRUE(child<QLineEdit>("eFileName")->isVisible());
    EXPECT_TRUE(child<QToolButton>("sbOpen")->isVisible());
    QTest::mouseClick(child<QToolButton>("sbOpen"), Qt::LeftButton);
    EXPECT_EQ(QDir::toNativeSeparators(dialogPrefill.value(0)), name)
        << "the open dialog opens on that file";
}

TEST_F(Unit1, ADashOnTheCommandLineCountsStandardInputAtStart)
{
    int pipeEnds[2];
    ASSERT_EQ(makePipe(pipeEnds), 0);
    // Five bytes fit into the pipe's buffer, so the write does not wait for a reader. The write
    // end is closed before the count, which would otherwise never meet the end of its input.
    ASSERT_EQ(::write(pipeEnds[1], "ab c\n", 5), 5);
    ::close(pipeEnds[1]);
    // Has to stay in scope until the report is checked, as the count reads standard input only
    // once the event loop runs.
    const StdinReplacement input(pipeEnds[0]);
    ::close(pipeEnds[0]);
    const char* arguments[] = {"quorvix", "-"};
    form = std::make_unique<TForm1>(regional(), services());
    ui::showForm(*form, cli::parseCommandLine(2, arguments).files);
    auto* memo = child<QPlainTextEdit>("Memo");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !memo->toPlainText().isEmpty(); }));
    EXPECT_EQ(report(), (QStringList{"Файл: ", "Найдено символов: 3"}));
    EXPECT_TRUE(child<QRadioButton>("rbFile")->isChecked());
}

TEST_F(Unit1, WithoutAFileTheWindowStartsAsItAlwaysHas)
{
    const char* arguments[] = {"quorvix"};
    form = std::make_unique<TForm1>(regional(), services());
    ui::showForm(*form, cli::parseCommandLine(1, arguments).files);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    // Gives a count queued by mistake the chance to run, so that the empty report below means
    // something.
    QCoreApplication::processEvents();
    EXPECT_TRUE(child<QPlainTextEdit>("Memo")->toPlainText().isEmpty());
    EXPECT_EQ(child<QTabWidget>("PageControl")->currentIndex(), 0);
    EXPECT_TRUE(child<QRadioButton>("rbBuffer")->isChecked());
    EXPECT_FALSE(child<QLineEdit>("eFileName")->isVisible());
}

TEST_F(Unit1, EnterKeypadEnterAndSpaceOnTheFocusedCountButtonClickIt)
{
    show();
    QGuiApplication::clipboard()->setText("ab c");
    auto* go = child<QPushButton>("bbGo");
    auto* memo = child<QPlainTextEdit>("Memo");
    const struct
    {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {
        {"Enter", Qt::Key_Return, Qt::NoModifier},
        {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier},
        {"Space", Qt::Key_Space, Qt::NoModifier},
    };
    for (const auto& k : keys) {
        // The round before has left the result page open, and the button cannot take the focus
        // while its page is hidden.
        child<QTabWidget>("PageControl")->setCurrentIndex(0);
        memo->setPlainText("old report");
        go->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return go->hasFocus(); }));
        QTest::keyClick(go, k.key, k.modifiers);
        EXPECT_EQ(report(), (QStringList{"Буфер обмена.", "Найдено символов: 3"})) << k.name;
    }
}

TEST_F(Unit1, EnterInTheOtherControlsStartsNoCount)
{
    show();
    QTest::mouseClick(child<QRadioButton>("rbFile"), Qt::LeftButton);
    QTest::keyClicks(child<QLineEdit>("eFileName"), "notes.txt");
    auto* memo = child<QPlainTextEdit>("Memo");
    for (const char* name : {"eFileName", "cbPassSpace", "ceCost", "rseFor", "rbFile"}) {
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            memo->setPlainText("old report");
            QWidget* control = child<QWidget>(name);
            control->setFocus();
            ASSERT_TRUE(QTest::qWaitFor([&] { return control->hasFocus(); })) << name;
            // The key goes to the widget that really has the focus. hasFocus() follows a focus
            // proxy, so a compound control such as the spin edit may say yes while its inner line
            // edit gets the keys.
            QTest::keyClick(QApplication::focusWidget(), key);
            EXPECT_EQ(memo->toPlainText(), "old report") << "Enter in " << name;
            EXPECT_EQ(child<QTabWidget>("PageControl")->currentIndex(), 0) << name;
        }
    }
}

TEST_F(Unit1, TabStopsOnEveryControlOfTheFirstPageButTheOpenButton)
{
    show();
    QTest::mouseClick(child<QRadioButton>("rbFile"), Qt::LeftButton);
    auto* start = child<QLineEdit>("eFileName");
    start->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return start->hasFocus(); }));
    // sbOpen is listed although no stop is expected there: should Tab reach it, it would appear
    // under its own name and not under that of an ancestor.
    const QStringList named{"PageControl", "eFileName", "bbGo",     "cbPassSpace", "ceCost",
                            "rseFor",      "rbFile",    "rbBuffer", "sbOpen"};
    // The control a focused widget belongs to: the tab bar is the page control's, the line
    // edit inside the spin edit is the spin edit's.
    const auto owner = [&](QWidget* w) {
        // Walks outwards and stops at the nearest listed name, so an inner control wins over the
        // page control around it.
        for (; w != nullptr; w = w->parentWidget())
            if (named.contains(w->objectName()))
                return w->objectName();
        return QStringLiteral("(unnamed)");
    };
    for (const bool backwards : {false, true}) {
        QStringList stops{owner(QApplication::focusWidget())};
        // The round ends when the focus is back at the file name; the limit of 20 keeps a focus
        // that never returns there from hanging the test.
        for (int i = 0; i < 20; ++i) {
            QTest::keyClick(QApplication::focusWidget(), backwards ? Qt::Key_Backtab : Qt::Key_Tab,
                            backwards ? Qt::ShiftModifier : Qt::NoModifier);
            const QString stop = owner(QApplication::focusWidget());
            if (stop == stops.constFirst())
                break;
            stops << stop;
        }
        // rbBuffer is missing because Tab enters a group of exclusive radio buttons at the checked
        // one, here rbFile.
        QStringList expected{"eFileName", "bbGo",   "cbPassSpace", "ceCost",
                             "rseFor",    "rbFile", "PageControl"};
        if (backwards) {
            // Both rounds start at eFileName, so it stays first and the others are reversed:
            // Shift+Tab goes to PageControl next and reaches bbGo last.
            std::reverse(expected.begin() + 1, expected.end());
        }
        EXPECT_EQ(stops, expected) << (backwards ? "Shift+Tab" : "Tab");
    }
}

// The last character decides by its code: '0' (U+0030) and Cyrillic letters lie above '.' (U+002E)
// and get a full stop, while '!' (U+0021) and '.' itself do not. An empty message has no last
// character and stays empty.
TEST(ErrorBoxText, AddsAFullStopOnlyAfterACharacterSortingAfterIt)
{
    const struct
    {
        const char* message;
        const char* shown;
    } cases[] = {
        {"'x' is not a valid floating point value", "'x' is not a valid floating point value."},
        {"Done.", "Done."},
        {"Really!", "Really!"},
        {"Size 10", "Size 10."},
        {"", ""},
        {"Ошибка", "Ошибка."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ui::errorBoxText(QString::fromUtf8(c.message)), QString::fromUtf8(c.shown));
}

} // namespace
